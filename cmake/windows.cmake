# Windows only: GoogleTest from Debian's sources (googletest), the helper that locks a file as another program does (for tools/windows_runs.py)
# and the flat install of the .zip package with arcvane.exe, the README and the example export.
if((NOT DEFINED BUILD_TESTING OR BUILD_TESTING) AND NOT TARGET GTest::gtest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  add_executable(lock_file ${CMAKE_SOURCE_DIR}/tools/windows/lock_file.cpp)
  target_link_options(lock_file PRIVATE -municode)
endif()

install(TARGETS arcvane RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/data.txt DESTINATION example)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
