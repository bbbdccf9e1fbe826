# Windows only: the helper that holds a file as another program does (for tools/windows_runs.py)
# and the .zip package with arcvane.exe, the README and the example export.
add_executable(hold_file ${CMAKE_SOURCE_DIR}/tools/windows/hold_file.cpp)
target_link_options(hold_file PRIVATE -municode)

install(TARGETS arcvane RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/data.txt DESTINATION example)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME arcvane)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
