# The trace of a run: `cmake --build --preset debug --target trace` records
# list_demo's run under valgrind's memcheck and gdb, into trace/ of the build
# folder, and prints it, with what list_demo's trace needs of the tool
# (list_demo_trace_options, from the project's CMakeLists.txt).
find_package(Python3 COMPONENTS Interpreter)

if(NOT LIST_DEMO_TRACE)
    add_custom_target(trace
        COMMAND "${CMAKE_COMMAND}" -E echo "trace: the trace is made from the debug preset's build, whose program steps line by line: cmake --preset debug && cmake --build --preset debug --target trace"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
elseif(NOT Python3_Interpreter_FOUND)
    add_custom_target(trace
        COMMAND "${CMAKE_COMMAND}" -E echo "trace: needs python3, gdb and valgrind: apt-get install -y python3 gdb valgrind"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
else()
    add_custom_target(trace
        COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/trace/run" --out "${PROJECT_BINARY_DIR}/trace"
                ${list_demo_trace_options} "$<TARGET_FILE:list_demo>"
        DEPENDS list_demo
        USES_TERMINAL
        VERBATIM)
endif()
