# The shared sign-in in the shell: start-up flow, flags, commands and the remote sign-out watcher.
telvo_add_e2e(e2e_signin_test signin_fixture.cpp signin_test.cpp signin_commands_test.cpp)
