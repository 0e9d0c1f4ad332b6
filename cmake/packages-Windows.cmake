# Windows's package: a .zip that a teacher unpacks anywhere, holding
# list_demo.exe, src/, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and
# licences/. The text files of its own have CR LF line ends, so that Notepad
# shows them as written.
#
#   list_demo-<version>-windows-x86_64.zip

# The windows preset puts the program itself at the top (CMAKE_INSTALL_BINDIR
# is "."), as Windows programs are.

# Puts a text file of the source into the archive as to, with CR LF line ends.
function(list_demo_windows_text from to)
    file(READ "${from}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/windows/${to}" "${content}")
    get_filename_component(folder "${to}" DIRECTORY)
    install(FILES "${PROJECT_BINARY_DIR}/windows/${to}" DESTINATION "./${folder}" PERMISSIONS ${list_demo_file_permissions}
            COMPONENT archive EXCLUDE_FROM_ALL)
endfunction()
list_demo_windows_text(README.md README.txt)
list_demo_windows_text(LICENSE LICENSE.txt)

# What the .exe holds of others' code: a link map shows the mingw-w64
# runtime's start-up code, libmingw32, libmingwex and the import libraries
# of msvcrt, kernel32 and advapi32, and GCC's start-up files, libgcc and
# libssp. Their licences go beside it, mingw-w64's as Debian's package of it
# states them.
string(CONCAT list_demo_linked_in_mingw
    "list_demo.exe is linked with the mingw-w64 runtime: its start-up code,\n"
    " libmingw32, libmingwex, and the import libraries of msvcrt.dll,\n"
    " kernel32.dll and advapi32.dll. These are under the Zope Public License,\n"
    " version 2.1, and the other licences that mingw-w64 states for its files,\n"
    " in licences/mingw-w64.txt.")
set(mingw_copyright /usr/share/doc/mingw-w64-common/copyright)
if(NOT EXISTS "${mingw_copyright}")
    message(FATAL_ERROR "list_demo: the .zip holds the mingw-w64 runtime's licences, from ${mingw_copyright}, which is "
                        "not here; apt-get install -y mingw-w64-common installs it")
endif()
list_demo_write_notices("${PROJECT_BINARY_DIR}/archive" LICENSE.txt "${list_demo_linked_in_gcc}" "${list_demo_linked_in_mingw}")
list_demo_windows_text("${PROJECT_BINARY_DIR}/archive/THIRD-PARTY-NOTICES" THIRD-PARTY-NOTICES.txt)
foreach(licence IN LISTS list_demo_licences)
    get_filename_component(name "${licence}" NAME)
    list_demo_windows_text("${licence}" "licences/${name}")
endforeach()
list_demo_windows_text("${mingw_copyright}" licences/mingw-w64.txt)

set(CPACK_LIST_DEMO_COMPONENTS_ZIP program archive)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "list_demo-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
