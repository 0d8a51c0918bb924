# AddressSanitizer and UndefinedBehaviorSanitizer on every compiled target of the project, except
# the modules that WebKit loads into its own (unsanitized) web process: an ASan module cannot load
# there. Used by scripts/test --sanitize as
#   -DCMAKE_PROJECT_telvo_smart_home_ha_INCLUDE=tools/sanitize.cmake
# so the project's own CMake files need not know of it.

# gcc's vptr check reports false type mismatches inside JavaScriptCore.
set(TELVO_SANITIZE_FLAGS
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
# Both runtimes linked in statically: with gcc 12's shared ones, UBSan ignores log_path and writes
# its reports to stderr only.
set(TELVO_SANITIZE_LINK_FLAGS ${TELVO_SANITIZE_FLAGS} -static-libasan -static-libubsan)
set(TELVO_SANITIZE_SKIP trellis-ipc)

function(telvo_sanitize_targets_in dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target IN_LIST TELVO_SANITIZE_SKIP)
      continue()
    endif()
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${TELVO_SANITIZE_FLAGS})
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${target} PRIVATE ${TELVO_SANITIZE_LINK_FLAGS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    telvo_sanitize_targets_in("${sub}")
  endforeach()
endfunction()

function(telvo_sanitize_all)
  foreach(target IN LISTS TELVO_SANITIZE_SKIP)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "sanitize.cmake: no target ${target} to keep unsanitized")
    endif()
  endforeach()
  telvo_sanitize_targets_in("${CMAKE_SOURCE_DIR}")
  message(STATUS "Sanitizers on every target but: ${TELVO_SANITIZE_SKIP}")
endfunction()

# Runs after the top-level CMakeLists.txt, when every target exists.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL telvo_sanitize_all)
