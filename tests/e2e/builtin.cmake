# The framework's built-in command sets through real pages, and their grants.
telvo_add_e2e(e2e_builtin_test builtin_test.cpp)
target_link_libraries(e2e_builtin_test PRIVATE config PkgConfig::GDKPIXBUF)
