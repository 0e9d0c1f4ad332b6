# Records a program's trace into a folder of its own, for the page's test,
# whether the run returned or was stopped: that test needs the record, and
# test_record.py holds the recorder to its exit status.
#   cmake -DPYTHON=... -DRUN=trace/run -DOUT=FOLDER -DPROGRAM=... -DROOT=<project> -P record.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PYTHON}" "${RUN}" --root "${ROOT}" --from main --steps 60 --out "${OUT}" "${PROGRAM}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT EXISTS "${OUT}/trace.json" OR NOT EXISTS "${OUT}/index.html")
    message(FATAL_ERROR "the trace of ${PROGRAM} made no record (exit status ${status}): ${said}")
endif()
