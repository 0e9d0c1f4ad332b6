# Windows's package: a .zip that a teacher unpacks anywhere, holding
# list_demo.exe, README.txt and LICENSE.txt. The text files have CR LF line
# ends, so that Notepad shows them as written.
#
#   list_demo-<version>-windows-x86_64.zip

# The windows preset puts the program itself at the top (CMAKE_INSTALL_BINDIR
# is "."), as Windows programs are.

# Puts a text file of the source into the archive as to, with CR LF line ends.
function(list_demo_windows_text from to)
    file(READ "${from}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/windows/${to}" "${content}")
    install(FILES "${PROJECT_BINARY_DIR}/windows/${to}" DESTINATION . PERMISSIONS ${list_demo_file_permissions}
            COMPONENT archive EXCLUDE_FROM_ALL)
endfunction()
list_demo_windows_text(README.md README.txt)
list_demo_windows_text(LICENSE LICENSE.txt)

set(CPACK_LIST_DEMO_COMPONENTS_ZIP program archive)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "list_demo-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
