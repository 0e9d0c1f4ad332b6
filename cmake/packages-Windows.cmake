# Windows's package: a .zip that a teacher unpacks anywhere, holding
# list_demo.exe, src/, trace.html, README.txt, LICENSE.txt,
# THIRD-PARTY-NOTICES.txt and licences/. Every text file in it has CR LF
# line ends, so that Notepad shows it as written.
#
#   list_demo-<version>-windows-x86_64.zip

# The windows preset puts the program itself at the top (CMAKE_INSTALL_BINDIR
# is "."), as Windows programs are.

# Puts a text file into the archive as to, with CR LF line ends, whatever
# line ends it has. A change to it configures again, since it is read here.
function(list_demo_windows_text from to)
    file(READ "${from}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/windows/${to}" "${content}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${from}")
    get_filename_component(folder "${to}" DIRECTORY)
    install(FILES "${PROJECT_BINARY_DIR}/windows/${to}" DESTINATION "./${folder}" PERMISSIONS ${list_demo_file_permissions}
            COMPONENT archive EXCLUDE_FROM_ALL)
endfunction()
list_demo_windows_text(README.md README.txt)
list_demo_windows_text(LICENSE LICENSE.txt)
# The source, for a learner who unpacks it to read, in Notepad too.
file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src/*")
foreach(source IN LISTS sources)
    list_demo_windows_text("${source}" "${source}")
endforeach()

# The page of the run's trace, with CR LF line ends like the other text
# files, which a browser reads as it reads LF alone.
list_demo_install_trace_page(archive . ON)

# What the .exe holds of others' code: a link map shows the mingw-w64
# runtime's start-up code (crt2.o), members of libmingw32, of libmingwex
# (_matherr alone) and of the import libraries of msvcrt, kernel32 and
# advapi32, and GCC's start-up files, libgcc and libssp. No member of
# mingw-w64 under another licence than its own two (gdtoa, getopt and the
# like) is linked in. The copyright of mingw-w64 is read as Debian's package
# of it states it.
set(mingw_copyright /usr/share/doc/mingw-w64-common/copyright)
if(NOT EXISTS "${mingw_copyright}")
    message(FATAL_ERROR "list_demo: the .zip names the mingw-w64 runtime's copyright, from ${mingw_copyright}, which is "
                        "not here; apt-get install -y mingw-w64-common installs it")
endif()
file(READ "${mingw_copyright}" mingw)
if(NOT mingw MATCHES "\nFiles: \\*\nCopyright: ([^\n]+)\nLicense: ZPL-2\\.1\n")
    message(FATAL_ERROR "list_demo: ${mingw_copyright} states no copyright of mingw-w64 under the ZPL 2.1")
endif()
set(mingw "${CMAKE_MATCH_1}")
list_demo_write_notices("${PROJECT_BINARY_DIR}/archive/THIRD-PARTY-NOTICES"
    "list_demo.exe holds list_demo's own code and, linked into it, code of\nothers, as every program that GCC builds for Windows does. Each part is\nnamed below with its licence, whose full text is in the file named, in\nthis folder."
    "list_demo"
    "The program's own code, whose source is in the folder src."
    "(c) ${list_demo_copyright}"
    "the MIT licence, in LICENSE.txt."
    "The mingw-w64 runtime"
    "The code that starts the program and ends it (crt2.o and libmingw32),\nand the import libraries, with the few functions that mingw-w64 adds to\nthem, through which the program calls msvcrt.dll, kernel32.dll and\nadvapi32.dll, which are part of Windows."
    "(c) ${mingw}"
    "the Zope Public License, version 2.1, in licences\\ZPL-2.1.txt,\nsave for the files that say they are in the public domain, as\nlicences\\mingw-w64-public-domain.txt quotes them."
    "GCC's runtime"
    "GCC's start-up files (crtbegin.o and crtend.o) and the few functions\nthat the program uses of GCC's support library (libgcc) and of its stack\nprotector (libssp)."
    "(C) Free Software Foundation, Inc."
    "the GNU General Public License, version 3 or later, in\nlicences\\GPL-3.0.txt, with the GCC Runtime Library Exception, version\n3.1, in licences\\GCC-exception-3.1.txt, which lets a program under\nanother licence be linked with them.")
list_demo_windows_text("${PROJECT_BINARY_DIR}/archive/THIRD-PARTY-NOTICES" THIRD-PARTY-NOTICES.txt)
foreach(licence IN LISTS list_demo_licences ITEMS "${PROJECT_SOURCE_DIR}/docs/licences/ZPL-2.1.txt"
                                                  "${PROJECT_SOURCE_DIR}/docs/licences/mingw-w64-public-domain.txt")
    get_filename_component(name "${licence}" NAME)
    list_demo_windows_text("${licence}" "licences/${name}")
endforeach()

set(CPACK_LIST_DEMO_COMPONENTS_ZIP program archive)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "list_demo-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
