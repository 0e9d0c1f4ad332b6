# Records a run of list_demo's under the trace, into a folder of its own,
# and fails unless trace/run ends with the exit status expected (the
# swapped insert's walk never ends: 4, stopped at the bound of its steps)
# and makes a record.
#   cmake -DPYTHON=... -DRUN=trace/run -DOUT=FOLDER -DSTATUS=N -P record.cmake -- [trace/run's options] PROGRAM
set(options "")
set(after_dashes OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(n RANGE ${last})
    if(after_dashes)
        list(APPEND options "${CMAKE_ARGV${n}}")
    elseif(CMAKE_ARGV${n} STREQUAL "--")
        set(after_dashes ON)
    endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PYTHON}" "${RUN}" --out "${OUT}" ${options}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "trace/run ended with exit status ${status}, not ${STATUS}: ${said}")
endif()
if(NOT EXISTS "${OUT}/trace.json" OR NOT EXISTS "${OUT}/index.html")
    message(FATAL_ERROR "trace/run made no record in ${OUT}: ${said}")
endif()
