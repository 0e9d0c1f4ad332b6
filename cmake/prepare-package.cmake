# Run by CPack once it has installed what a package holds into its staging
# folder, before it packs it (CPACK_PRE_BUILD_SCRIPTS):
#
# - every folder gets rwxr-xr-x, whatever the umask of whoever packages: the
#   files' own permissions are set where they are installed, but the folders
#   that hold them are made on the way;
# - an ELF program loses its .comment section, the compilers' version notes,
#   which strip keeps and no user needs;
# - a package made without the trace page says so, and why.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)
    elseif(CPACK_LIST_DEMO_OBJCOPY AND path MATCHES "/bin/list_demo$")
        execute_process(COMMAND "${CPACK_LIST_DEMO_OBJCOPY}" --remove-section=.comment "${path}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "list_demo: ${CPACK_LIST_DEMO_OBJCOPY} could not remove .comment from ${path}")
        endif()
    endif()
endforeach()

if(NOT CPACK_INSTALLED_DIRECTORIES AND NOT staged MATCHES "/trace\\.html(;|$)")
    set(reason "it could not be recorded")
    if(EXISTS "${CPACK_LIST_DEMO_TRACE_FOLDER}/left-out")
        file(STRINGS "${CPACK_LIST_DEMO_TRACE_FOLDER}/left-out" reason LIMIT_COUNT 1)
    endif()
    message(WARNING "list_demo: this package holds no trace.html, the page of the run's trace: ${reason}")
endif()
