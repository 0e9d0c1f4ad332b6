# Records the page of the real run's trace, for the packages: builds
# list_demo for this machine as the trace needs it (no optimisation, DWARF 4
# line information, the C library loaded), from the same sources, in a build
# folder of its own, runs trace/run on it, and keeps its index.html as PAGE,
# with CR LF line ends when CRLF is set (the .zip's text files have them; a
# browser reads the page the same either way). The packages' own programs,
# built for another CPU or for Windows, cannot run under this machine's
# valgrind, so the page is always this machine's run.
#
#   cmake -DSOURCE=<project> -DFOLDER=<folder> -DPAGE=<file> [-DCRLF=ON]
#         [-DGENERATOR=<CMake generator>] -P cmake/trace-page.cmake
#
# Without gdb, valgrind or python3 on the PATH, no page is made: PAGE is
# removed, and FOLDER/left-out says why, which each package made without it
# says too (cmake/prepare-package.cmake). Any other failure fails, with the
# log of the step that failed.
file(REMOVE "${PAGE}" "${FOLDER}/left-out")
file(MAKE_DIRECTORY "${FOLDER}")

set(missing "")
foreach(tool gdb valgrind vgdb python3)
    find_program(found_${tool} ${tool} NO_CACHE NO_CMAKE_SYSTEM_PATH)
    if(NOT found_${tool})
        list(APPEND missing "${tool}")
    endif()
endforeach()
if(missing)
    list(POP_BACK missing last)
    if(missing)
        list(JOIN missing ", " missing)
        set(last "${missing} or ${last}")
    endif()
    set(reason "it is recorded under valgrind and gdb, with python3, and this PATH has no ${last} "
               "(apt-get install -y gdb valgrind python3)")
    list(JOIN reason "" reason)
    file(WRITE "${FOLDER}/left-out" "${reason}\n")
    message(STATUS "list_demo: no trace page is made for the packages: ${reason}")
    return()
endif()

# Runs a step, in the folder IN when given, its output kept in
# FOLDER/<name>.log and shown if it fails.
function(list_demo_step name)
    cmake_parse_arguments(PARSE_ARGV 1 step "" "IN" "")
    if(NOT step_IN)
        set(step_IN "${FOLDER}")
    endif()
    execute_process(COMMAND ${step_UNPARSED_ARGUMENTS} WORKING_DIRECTORY "${step_IN}" RESULT_VARIABLE failed
                    OUTPUT_FILE "${FOLDER}/${name}.log" ERROR_FILE "${FOLDER}/${name}.log")
    if(failed)
        file(READ "${FOLDER}/${name}.log" said)
        list(JOIN step_UNPARSED_ARGUMENTS " " command)
        message(FATAL_ERROR "list_demo: the trace page's ${name} failed (${failed}): ${command}\n${said}")
    endif()
endfunction()

# The host's own compilers, whatever the packages' build was told.
unset(ENV{CMAKE_TOOLCHAIN_FILE})
set(build "${FOLDER}/build")
set(flags "-O0 -g -gdwarf-4")
if(GENERATOR)
    set(generator -G "${GENERATOR}")
endif()
list_demo_step(configure "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" ${generator} -DCMAKE_BUILD_TYPE=Debug
               "-DCMAKE_C_FLAGS_DEBUG=${flags}" "-DCMAKE_CXX_FLAGS_DEBUG=${flags}" -DLIST_DEMO_STATIC=OFF
               -DLIST_DEMO_TRACE=ON -DBUILD_TESTING=OFF)
list_demo_step(build "${CMAKE_COMMAND}" --build "${build}" --target list_demo)
# Under valgrind the program's stack starts lower where its path, its
# environment or the folder it starts in are longer, and the page shows its
# locals' addresses. It is run from a path of one length, in that folder,
# with no environment but a PATH to the tools: the page is the same wherever
# it is made.
string(RANDOM LENGTH 8 ALPHABET "abcdefghijklmnopqrstuvwxyz" name)
set(fixed "/tmp/list_demo-page-${name}")
file(MAKE_DIRECTORY "${fixed}")
file(COPY "${build}/bin/list_demo" DESTINATION "${fixed}")
set(tools "")
foreach(tool gdb valgrind vgdb python3)
    get_filename_component(folder "${found_${tool}}" DIRECTORY)
    list(APPEND tools "${folder}")
endforeach()
list(REMOVE_DUPLICATES tools)
list(JOIN tools ":" tools)
# The options of list_demo's own trace target (list_demo_trace_options in
# the project's CMakeLists.txt, which this script does not read).
list_demo_step(run IN "${fixed}" env -i "PATH=${tools}" "${found_python3}" "${SOURCE}/trace/run"
               --out "${FOLDER}/trace" --root "${SOURCE}" --from run --steps 400 --skip-file "*/src/app/writer.cpp"
               --skip-file "*/src/app/system_*.cpp" --skip-function "^cell::cell" "${fixed}/list_demo")
file(REMOVE_RECURSE "${fixed}")
if(NOT EXISTS "${FOLDER}/trace/index.html")
    message(FATAL_ERROR "list_demo: trace/run made no ${FOLDER}/trace/index.html")
endif()

file(READ "${FOLDER}/trace/index.html" page)
if(CRLF)
    string(REPLACE "\r\n" "\n" page "${page}")
    string(REPLACE "\n" "\r\n" page "${page}")
endif()
file(WRITE "${PAGE}" "${page}")
message(STATUS "list_demo: the real run's trace page, for the packages: ${PAGE}")
