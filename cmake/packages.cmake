# The packages that a user without a compiler installs, made by CPack: what is
# the same on every platform is here, and cmake/packages-<system>.cmake adds
# what that system's users expect. A system with no file of its own gets no
# package.
#
# Every timestamp that a package holds comes from the source, never the
# clock: SOURCE_DATE_EPOCH when it is set, or else the time of the commit
# checked out, both read as the package is made (cmake/package-config.cmake.in),
# so that the same commit packaged anywhere, at any time, gives the same
# bytes. Without either (sources with no git history, or no git) the program
# builds as ever, and only packaging fails, saying why.

set(CPACK_PACKAGE_NAME list_demo)
set(CPACK_PACKAGE_VENDOR "The list_demo developers")
set(CPACK_PACKAGE_CONTACT "The list_demo developers <maintainers@users.noreply.c-seed-8a4370ec.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "singly linked list, built and walked step by step")
# The paragraph below the synopsis, in lines that Debian's tools show as they
# are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "list_demo is a small console program for people learning how a singly\n"
    "linked list works. It builds a list of heap cells holding 37 and 27,\n"
    "inserts a cell holding 4 between them, and writes the values in fields\n"
    "of 11 characters. Its source is meant to be read line by line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(list_demo_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The years and the holder of list_demo's own code, as its licence states them.
file(STRINGS LICENSE list_demo_copyright REGEX "^Copyright \\(c\\) .+$" LIMIT_COUNT 1)
if(NOT list_demo_copyright MATCHES "^Copyright \\(c\\) (.+)$")
    message(FATAL_ERROR "list_demo: LICENSE has no line \"Copyright (c) YEARS HOLDER\" for the notices")
endif()
set(list_demo_copyright "${CMAKE_MATCH_1}")

# What the program holds of others' code, besides list_demo's own, and under
# which licences: GCC's, everywhere; cmake/packages-<system>.cmake adds the
# system's own and writes the notices. A link map (-Wl,-Map) shows what each
# link takes: today no member of libstdc++.a, and libgcc.a only on Windows.
string(CONCAT list_demo_linked_in_gcc
    "list_demo is linked with GCC's start-up files and, for whatever the program\n"
    " uses of them, GCC's support library (libgcc) and C++ runtime (libstdc++).\n"
    " These are under the GNU General Public License, version 3 or later, with\n"
    " the GCC Runtime Library Exception, version 3.1, which lets a program under\n"
    " another licence be linked with them.")
set(list_demo_licences "${PROJECT_SOURCE_DIR}/docs/licences/GPL-3.0.txt"
                       "${PROJECT_SOURCE_DIR}/docs/licences/GCC-exception-3.1.txt")

# Writes file, an archive's notices: its opening paragraph given, then what
# the program holds, as parts of four fields each, its name, what it is, its
# copyright and its licence, naming the file beside the notices that holds
# the licence's text. A field may run over several lines, none holding a ";".
function(list_demo_write_notices file opening)
    set(text "${opening}\n")
    set(parts ${ARGN})
    while(parts)
        list(POP_FRONT parts name what copyright licence)
        foreach(field what copyright licence)
            string(REPLACE "\n" "\n  " ${field} "${${field}}")
        endforeach()
        list(APPEND text "\n${name}\n\n  ${what}\n\n  Copyright ${copyright}\n  Licence: ${licence}\n")
    endwhile()
    list(JOIN text "" text)
    file(WRITE "${file}" "${text}")
endfunction()
# The page of the real run's trace, for learners without valgrind: recorded
# as the packages are made, not by every build, from a debug build for this
# machine of the same sources (cmake/trace-page.cmake), with CR LF line ends
# where crlf is set. Each call installs it as trace.html in destination, in
# the component given; without gdb or valgrind the package is made without
# it, saying so (cmake/prepare-package.cmake).
file(GLOB_RECURSE list_demo_trace_inputs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*" "${PROJECT_SOURCE_DIR}/trace/*"
     "${PROJECT_SOURCE_DIR}/cmake/*.cmake")
set(CPACK_LIST_DEMO_TRACE_FOLDER "${PROJECT_BINARY_DIR}/trace-page")
function(list_demo_install_trace_page component destination crlf)
    set(page "${CPACK_LIST_DEMO_TRACE_FOLDER}/trace.html")
    if(NOT TARGET list_demo_trace_page)
        add_custom_command(OUTPUT "${page}"
            COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DFOLDER=${CPACK_LIST_DEMO_TRACE_FOLDER}"
                    "-DPAGE=${page}" "-DCRLF=${crlf}" "-DGENERATOR=${CMAKE_GENERATOR}"
                    -P "${PROJECT_SOURCE_DIR}/cmake/trace-page.cmake"
            DEPENDS ${list_demo_trace_inputs} "${PROJECT_SOURCE_DIR}/CMakeLists.txt"
            VERBATIM)
        add_custom_target(list_demo_trace_page DEPENDS "${page}")
    endif()
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" --target list_demo_trace_page
                                  RESULT_VARIABLE failed)
                  if(failed)
                      message(FATAL_ERROR \"list_demo: the trace page for the packages could not be made\")
                  endif()"
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES "${page}" DESTINATION "${destination}" PERMISSIONS ${list_demo_file_permissions} OPTIONAL
            COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/prepare-package.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/repack-deb.cmake" "${PROJECT_SOURCE_DIR}/cmake/checksums.cmake")
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    set(CPACK_LIST_DEMO_OBJCOPY "${CMAKE_OBJCOPY}")
endif()
# The same permissions whatever the umask of whoever packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Each package holds, all in one, the components that its generator names in
# CPACK_LIST_DEMO_COMPONENTS_<generator>.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The source tarball, made by git from the commit: `cmake --build --preset
# NAME --target dist`. CPack's own package_source, which would take whatever
# lies in the source folder, is kept to the same files as far as it can be:
# not the build folders, nor git's; and to the same format, a .tar.gz alone,
# rather than CPack's four (.tar.bz2, .tar.gz, .tar.xz and the long obsolete
# .tar.Z).
add_custom_target(dist
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DVERSION=${PROJECT_VERSION}"
            "-DOUTPUT=${PROJECT_BINARY_DIR}" -P "${PROJECT_SOURCE_DIR}/cmake/dist.cmake"
    VERBATIM)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/[.]git/" "/[.]git$")
set(CPACK_SOURCE_GENERATOR TGZ)

if(EXISTS "${PROJECT_SOURCE_DIR}/cmake/packages-${CMAKE_SYSTEM_NAME}.cmake")
    include(cmake/packages-${CMAKE_SYSTEM_NAME}.cmake)
endif()
configure_file(cmake/package-config.cmake.in package-config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/package-config.cmake")
include(CPack)
