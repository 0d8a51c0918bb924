# The page commands: window control, further windows and processes, the own-page gate, the
# dispatcher and the grant check through real pages, and speech.
telvo_add_e2e(e2e_commands_test commands_test.cpp commands_support.cpp)
telvo_add_e2e(e2e_speech_test speech_test.cpp commands_support.cpp)

