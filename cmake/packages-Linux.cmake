# Linux's packages: a .deb for Debian and its derivatives, named for Debian's
# architecture of the target, and a .tar.gz for any distribution, named for
# the machine as uname -m prints it there.
#
#   list-demo_<version>_<architecture>.deb:
#       /usr/bin/list_demo, its manual page, and in /usr/share/doc/list-demo
#       the copyright, the changelog, the trace page and the source
#   list_demo-<version>-linux-<machine>.tar.gz:
#       in the folder list_demo-<version>-linux-<machine>/: bin/list_demo,
#       share/man/man1/list_demo.1.gz, src/, trace.html, README.md,
#       LICENSE, THIRD-PARTY-NOTICES and licences/

# dpkg names the architecture where it is installed. Where it is not, as on
# Fedora or Arch, the program builds, installs and tests all the same, and
# the .tar.gz is made; only the .deb is left out, saying why.
set(LIST_DEMO_PACKAGE_ARCHITECTURE "" CACHE STRING "Debian's name for the packages' architecture (amd64, arm64, ...)")
set(architecture "${LIST_DEMO_PACKAGE_ARCHITECTURE}")
if(NOT architecture AND NOT CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT architecture MATCHES "^[a-z0-9-]+$")
        set(architecture "")
    endif()
endif()
set(list_demo_package_architecture "${architecture}")

# The machine's name, as uname -m prints it there: from Debian's name of it,
# or on a machine that builds for itself, its own.
set(machine "")
foreach(pair amd64=x86_64 arm64=aarch64 armhf=armv7l riscv64=riscv64 s390x=s390x i386=i686 ppc64el=ppc64le)
    if(architecture AND pair MATCHES "^${architecture}=(.+)$")
        set(machine "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT machine AND NOT CMAKE_CROSSCOMPILING)
    set(machine "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
set(list_demo_package_machine "${machine}")
# The .tar.gz holds one folder of its own name, with everything in it: the
# component "archive" is installed there, so that the folder has an entry of
# its own in the archive, which CPack's top-level folder does not get.
set(archive "list_demo-${PROJECT_VERSION}-linux-${machine}")

# Compresses a file of the build as Debian wants it, with no name or time in
# the gzip header, so that it stays reproducible.
function(list_demo_gzip file)
    add_custom_command(OUTPUT ${file}.gz
                       COMMAND gzip -9n --stdout ${file} > ${file}.gz
                       DEPENDS "${PROJECT_BINARY_DIR}/${file}")
endfunction()

# The program's manual page, beside it in the component "program".
configure_file(docs/list_demo.1.in list_demo.1 @ONLY)
list_demo_gzip(list_demo.1)
install(FILES "${PROJECT_BINARY_DIR}/list_demo.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
        PERMISSIONS ${list_demo_file_permissions} COMPONENT program)
# The same, in the archive's folder.
install(TARGETS list_demo RUNTIME DESTINATION "${archive}/bin" COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_BINARY_DIR}/list_demo.1.gz" DESTINATION "${archive}/share/man/man1"
        PERMISSIONS ${list_demo_file_permissions} COMPONENT archive EXCLUDE_FROM_ALL)

# The archive's own: what a user reads first on unpacking it.
install(FILES README.md LICENSE DESTINATION "${archive}" PERMISSIONS ${list_demo_file_permissions}
        COMPONENT archive EXCLUDE_FROM_ALL)

# What Debian's policy asks of every package: the licence in its
# machine-readable copyright format, and a changelog.
set(doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/list-demo")

# Reads a licence's text as the copyright file holds it: each line indented
# by one space, and each empty line a ".".
function(list_demo_copyright_text file result)
    file(READ "${file}" text)
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

set(copyright "${list_demo_copyright}")
list_demo_copyright_text(LICENSE licence)
string(CONCAT list_demo_linked_in_c_library
    "list_demo is linked too with the GNU C Library's start-up files, under\n"
    " the GNU Lesser General Public License, version 2.1 or later, with its\n"
    " exception that lets any program be linked with them. The C library\n"
    " itself is not in the package: the program loads the system's.")

# The archive's own: the source, for a learner who unpacks it to read, the
# notices, and the texts of every licence they name.
install(DIRECTORY src DESTINATION "${archive}" FILE_PERMISSIONS ${list_demo_file_permissions} COMPONENT archive
        EXCLUDE_FROM_ALL)
list_demo_write_notices("${PROJECT_BINARY_DIR}/archive/THIRD-PARTY-NOTICES"
    "The program, bin/list_demo, holds list_demo's own code and, linked into\nit, code of others. Each part is named below with its licence, whose full\ntext is in the file named, beside this one."
    "list_demo"
    "The program's own code, whose source is in src/."
    "(c) ${list_demo_copyright}"
    "the MIT licence, in LICENSE."
    "GCC's runtime"
    "GCC's start-up files and, for whatever the program uses of them, GCC's\nsupport library (libgcc) and C++ runtime (libstdc++)."
    "(C) Free Software Foundation, Inc."
    "the GNU General Public License, version 3 or later, in\nlicences/GPL-3.0.txt, with the GCC Runtime Library Exception, version 3.1,\nin licences/GCC-exception-3.1.txt, which lets a program under another\nlicence be linked with them."
    "The GNU C Library's start-up files"
    "The code that starts the program and calls its main function (Scrt1.o,\ncrti.o and crtn.o). The C library itself is not in the archive: the\nprogram loads the system's."
    "(C) Free Software Foundation, Inc."
    "the GNU Lesser General Public License, version 2.1 or later, in\nlicences/LGPL-2.1.txt, with the exception that these files carry, which\nlets any program be linked with them.")
install(FILES "${PROJECT_BINARY_DIR}/archive/THIRD-PARTY-NOTICES" DESTINATION "${archive}"
        PERMISSIONS ${list_demo_file_permissions} COMPONENT archive EXCLUDE_FROM_ALL)
list_demo_install_trace_page(archive "${archive}" OFF)
install(FILES ${list_demo_licences} docs/licences/LGPL-2.1.txt DESTINATION "${archive}/licences"
        PERMISSIONS ${list_demo_file_permissions} COMPONENT archive EXCLUDE_FROM_ALL)

list_demo_copyright_text(docs/licences/GCC-exception-3.1.txt exception)
# Files: names the source's paths, all list_demo's own. What the program
# holds of others' code is in no source file: the header says it, for the
# package as a whole, and each licence it names has a paragraph of its own.
file(WRITE "${PROJECT_BINARY_DIR}/debian/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: list_demo\n"
     "Copyright: ${copyright}\n"
     " Free Software Foundation, Inc.\n"
     "License: Expat and GPL-3+ with GCC-exception-3.1 exception and LGPL-2.1+\n"
     "Comment: The source is list_demo's own, under the Expat licence. The\n"
     " program, /usr/bin/list_demo, holds code of others besides:\n"
     " .\n"
     " ${list_demo_linked_in_gcc}\n"
     " .\n"
     " ${list_demo_linked_in_c_library}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${copyright}\n"
     "License: Expat\n"
     "\n"
     "License: Expat\n"
     " ${licence}\n"
     "\n"
     "License: GPL-3+ with GCC-exception-3.1 exception\n"
     " GCC's runtime is free software: you can redistribute it and/or modify it\n"
     " under the terms of the GNU General Public License as published by the Free\n"
     " Software Foundation, either version 3 of the License, or (at your option)\n"
     " any later version, with the GCC Runtime Library Exception below.\n"
     " .\n"
     " On Debian systems, the complete text of the GNU General Public License\n"
     " version 3 can be found in /usr/share/common-licenses/GPL-3.\n"
     " .\n"
     " ${exception}\n"
     "\n"
     "License: LGPL-2.1+\n"
     " The GNU C Library is free software; you can redistribute it and/or\n"
     " modify it under the terms of the GNU Lesser General Public License as\n"
     " published by the Free Software Foundation; either version 2.1 of the\n"
     " License, or (at your option) any later version.\n"
     " .\n"
     " The GNU C Library is distributed in the hope that it will be useful, but\n"
     " WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY\n"
     " or FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser General Public\n"
     " License for more details.\n"
     " .\n"
     " On Debian systems, the complete text of the GNU Lesser General Public\n"
     " License version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.\n")
include(cmake/debian-changelog.cmake)
list_demo_debian_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_BINARY_DIR}/debian/changelog" list-demo
                           "${CPACK_PACKAGE_CONTACT}")
list_demo_gzip(debian/changelog)
add_custom_target(list_demo_compressed ALL DEPENDS list_demo.1.gz debian/changelog.gz)
install(FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${PROJECT_BINARY_DIR}/debian/changelog.gz"
        DESTINATION "${doc}" PERMISSIONS ${list_demo_file_permissions} COMPONENT debian EXCLUDE_FROM_ALL)
# The source, for a learner who installs without a compiler to read, and the
# page of its trace.
install(DIRECTORY src DESTINATION "${doc}" FILE_PERMISSIONS ${list_demo_file_permissions} COMPONENT debian
        EXCLUDE_FROM_ALL)
list_demo_install_trace_page(debian "${doc}" OFF)
# Registered with doc-base, as Debian's documentation in HTML is, where the
# package holds it.
file(WRITE "${PROJECT_BINARY_DIR}/debian/list-demo.doc-base"
     "Document: list-demo-trace\n"
     "Title: The trace of list_demo's run\n"
     "Author: ${CPACK_PACKAGE_VENDOR}\n"
     "Abstract: A page that shows list_demo's run line by line: the line about to\n"
     " run, the frames with their cell references, the cells on the heap with\n"
     " their addresses, and the output so far.\n"
     "Section: Education\n"
     "\n"
     "Format: HTML\n"
     "Index: /usr/${doc}/trace.html\n"
     "Files: /usr/${doc}/trace.html\n")
install(CODE "if(EXISTS \"${CPACK_LIST_DEMO_TRACE_FOLDER}/trace.html\")
                  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc-base\" TYPE FILE
                       RENAME list-demo PERMISSIONS ${list_demo_file_permissions}
                       FILES \"${PROJECT_BINARY_DIR}/debian/list-demo.doc-base\")
              endif()"
        COMPONENT debian EXCLUDE_FROM_ALL)
# dpkg leaves out whatever its path-exclude settings name, as many minimal
# and container systems set for /usr/share/doc: the description says so.
string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nThe source is in /usr/share/doc/list-demo/src. A system that excludes\n"
    "/usr/share/doc from what dpkg installs (a path-exclude in\n"
    "/etc/dpkg/dpkg.cfg.d, as many container images have) keeps none of it.")

set(CPACK_LIST_DEMO_COMPONENTS_DEB program debian)
set(CPACK_LIST_DEMO_COMPONENTS_TGZ archive)
# The .deb needs Debian's name of the architecture, and dpkg-deb on the PATH,
# which makes it again as Debian's own tools do (cmake/repack-deb.cmake).
# Without either it is left out, saying why, here and as the packages are
# made; the .tar.gz is made all the same.
find_program(dpkg_deb dpkg-deb NO_CACHE NO_CMAKE_SYSTEM_PATH)
set(left_out "")
if(NOT architecture)
    list(APPEND left_out "it is named for Debian's name of the target's architecture, which dpkg --print-architecture \
gives, and gave none here (set LIST_DEMO_PACKAGE_ARCHITECTURE: amd64, arm64, armhf, ...)")
endif()
if(NOT dpkg_deb)
    list(APPEND left_out "it is made with dpkg-deb, as Debian's own tools make a package, and dpkg-deb, of the \
package dpkg, is not installed")
endif()
list(JOIN left_out ", and " list_demo_deb_left_out)
if(list_demo_deb_left_out)
    message(WARNING "list_demo: the .deb is left out: ${list_demo_deb_left_out}. The .tar.gz is made all the same.")
    set(CPACK_GENERATOR TGZ)
else()
    set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME "${archive}")

# A Debian package name cannot hold "_": the package is list-demo, and the
# program keeps its name.
set(CPACK_DEBIAN_PACKAGE_NAME list-demo)
set(CPACK_DEBIAN_FILE_NAME "list-demo_${PROJECT_VERSION}_${architecture}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${architecture}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

if(list_demo_static_pie)
    # A static PIE needs nothing at all. lintian takes it for a shared library,
    # being ET_DYN with no interpreter: the override says why, once.
    file(WRITE "${PROJECT_BINARY_DIR}/debian/list-demo"
         "# list_demo is a static PIE, an ET_DYN program with no interpreter, not a shared library.\n"
         "list-demo: shared-library-lacks-prerequisites [usr/bin/list_demo]\n")
    install(FILES "${PROJECT_BINARY_DIR}/debian/list-demo" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
            PERMISSIONS ${list_demo_file_permissions} COMPONENT debian EXCLUDE_FROM_ALL)
    set(list_demo_depends_on_c_library FALSE)
else()
    # Linked dynamically, it needs the C library at the newest version among
    # the symbol versions the program itself asks for, as dpkg-shlibdeps
    # would say: read from the built program as it is packaged
    # (cmake/package-config.cmake.in), not from the headers of the C library
    # it was built against, which may be newer.
    set(list_demo_depends_on_c_library TRUE)
endif()
