# Makes the source tarball, list_demo-<version>.tar.gz: exactly the files git
# tracks at the commit checked out, each dated the commit's time, under the
# folder list_demo-<version>/, compressed with no name or time of its own, so
# that the same commit gives the same bytes anywhere. Its
# cmake/source-date-epoch holds the commit's time, for making the packages
# there without git. Run by the target "dist":
#
#   cmake -DSOURCE=<project> -DVERSION=<version> -DOUTPUT=<folder> -P cmake/dist.cmake
set(name "list_demo-${VERSION}")
execute_process(COMMAND git -C "${SOURCE}" rev-parse --verify HEAD OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "list_demo: the source tarball is made from a git checkout, and ${SOURCE} is none")
endif()
execute_process(COMMAND git -C "${SOURCE}" status --porcelain --untracked-files=no OUTPUT_VARIABLE changed)
if(changed)
    message(WARNING "list_demo: the tarball holds the commit checked out, not the changes made since:\n${changed}")
endif()
file(MAKE_DIRECTORY "${OUTPUT}")
execute_process(COMMAND git -C "${SOURCE}" -c tar.umask=022 archive --format=tar "--prefix=${name}/" HEAD
                OUTPUT_FILE "${OUTPUT}/${name}.tar" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "list_demo: git archive failed")
endif()
execute_process(COMMAND gzip -9n --force "${OUTPUT}/${name}.tar" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "list_demo: gzip failed")
endif()
message(STATUS "list_demo: ${OUTPUT}/${name}.tar.gz")
