# Run by CPack after it makes the .deb (CPACK_POST_BUILD_SCRIPTS, before
# checksums.cmake): makes it again with dpkg-deb, as Debian's own tools make
# a package, so that it holds nothing of the machine that made it:
#
# - Installed-Size is counted as dpkg-gencontrol counts it over the package's
#   tree: each file's size, and a symbolic link's, in KiB rounded up, and 1
#   for each folder, the root folder too (the installation's own, DEBIAN/,
#   is not in the tree: debhelper, which runs dpkg-gencontrol once DEBIAN/
#   is made, counts 1 more). CPack's own counts each folder's size on the
#   file system that packaged it (4 KiB on ext4, less on tmpfs). CPack makes
#   no hard links, which dpkg-gencontrol would count once;
# - folders are rwxr-xr-x and files rw-r--r-- or rwxr-xr-x, whatever the
#   umask, and so are the members of the ar archive, which CPack makes with
#   the umask's permissions;
# - the control file says Multi-Arch: foreign, which CPack cannot: list_demo
#   is a program, and serves a machine of any architecture; and its fields
#   are in the order dpkg-gencontrol writes them, Package first.
#
# Where dpkg-deb is not installed, no .deb is made (packages-Linux.cmake).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(dpkg_deb dpkg-deb NO_CACHE NO_CMAKE_SYSTEM_PATH)
if(NOT dpkg_deb)
    message(FATAL_ERROR "list_demo: dpkg-deb, found when the build was configured, is not installed now; "
                        "without it the .deb would hold this machine's folder sizes and umask")
endif()

function(list_demo_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(failed)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "list_demo: ${command} failed: ${said}")
    endif()
endfunction()

# The fields of a binary package's control file, in dpkg-gencontrol's order
# (Dpkg::Control::FieldsCore).
set(fields_in_order Package Package-Type Source Version Built-For-Profiles Architecture Essential Protected Origin Bugs
                    Maintainer Installed-Size Pre-Depends Depends Recommends Suggests Enhances Conflicts Breaks
                    Replaces Provides Built-Using Static-Built-Using Section Priority Multi-Arch Homepage Description)
set(rw_r_r OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(rwx_rx_rx OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(root "${CPACK_TOPLEVEL_DIRECTORY}/repacked")
    file(REMOVE_RECURSE "${root}")
    list_demo_run("${dpkg_deb}" --raw-extract "${deb}" "${root}")

    # The root folder, then everything in it but DEBIAN/.
    set(kib 1)
    file(GLOB_RECURSE paths LIST_DIRECTORIES true "${root}/*")
    foreach(path IN LISTS paths)
        file(RELATIVE_PATH name "${root}" "${path}")
        if(name MATCHES "^DEBIAN(/|$)")
            set(counted 0)
        else()
            set(counted 1)
        endif()
        if(IS_SYMLINK "${path}")
            file(READ_SYMLINK "${path}" target)
            string(LENGTH "${target}" bytes)
            math(EXPR kib "${kib} + ${counted} * ((${bytes} + 1023) / 1024)")
        elseif(IS_DIRECTORY "${path}")
            file(CHMOD "${path}" PERMISSIONS ${rwx_rx_rx})
            math(EXPR kib "${kib} + ${counted}")
        else()
            file(SIZE "${path}" bytes)
            math(EXPR kib "${kib} + ${counted} * ((${bytes} + 1023) / 1024)")
            # Executable as it was installed, or not at all.
            execute_process(COMMAND test -x "${path}" RESULT_VARIABLE plain)
            if(plain)
                file(CHMOD "${path}" PERMISSIONS ${rw_r_r})
            else()
                file(CHMOD "${path}" PERMISSIONS ${rwx_rx_rx})
            endif()
        endif()
    endforeach()

    file(READ "${root}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    if(NOT control MATCHES "(^|\n)Multi-Arch: ")
        string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+\n)" "\\1\\2Multi-Arch: foreign\n" control "${control}")
    endif()
    # The fields in the order that dpkg-gencontrol writes them; CPack writes
    # them sorted by name.
    set(ordered "")
    foreach(field IN LISTS fields_in_order)
        if(control MATCHES "(^|\n)(${field}: [^\n]*(\n[ \t][^\n]*)*\n)")
            string(APPEND ordered "${CMAKE_MATCH_2}")
            string(REGEX REPLACE "(^|\n)${field}: [^\n]*(\n[ \t][^\n]*)*\n" "\\1" control "${control}")
        endif()
    endforeach()
    if(NOT control MATCHES "^\n*$")
        message(FATAL_ERROR "list_demo: the .deb's control file has fields of no known place:\n${control}")
    endif()
    file(WRITE "${root}/DEBIAN/control" "${ordered}")
    file(CHMOD "${root}/DEBIAN/control" PERMISSIONS ${rw_r_r})

    # SOURCE_DATE_EPOCH, set for CPack by package-config.cmake, dates the
    # archive's members.
    list_demo_run("${dpkg_deb}" --root-owner-group -Zgzip -z9 --build "${root}" "${deb}")
    file(REMOVE_RECURSE "${root}")
endforeach()
