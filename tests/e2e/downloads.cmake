# Downloads, update and catalogue installs, and the desktop bridge, end to end.
telvo_add_e2e(e2e_downloads_test downloads_test.cpp)
target_link_libraries(e2e_downloads_test PRIVATE PkgConfig::GLIB)
telvo_add_e2e(e2e_bridge_test bridge_test.cpp)
target_link_libraries(e2e_bridge_test PRIVATE PkgConfig::GLIB PkgConfig::LIBSOUP)
