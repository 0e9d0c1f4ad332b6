# Cross-compiles for 64-bit Windows with Debian's mingw-w64, and runs the
# target's programs under Wine, so that CTest and gtest_discover_tests work as
# on the build machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime DLLs are not on a Windows machine, nor on Wine's
# path: every program, the tests too, carries its runtime within it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine keeps its prefix in the build tree rather than the home folder, says
# nothing of its own, and skips the .NET and HTML engines, which no program
# here uses. wine-run runs a program again when Wine ended it before it began.
set(list_demo_emulator_environment
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR env ${list_demo_emulator_environment} "${CMAKE_CURRENT_LIST_DIR}/wine-run")
# Before the tests: Wine's server, started afresh to stay up for a minute
# after its last program ends, and Wine's own background programs started
# with it, so that no test waits for Wine to start (seconds, against a tenth
# of one once it is up). Their output goes nowhere: they outlive this step,
# and CTest would wait for the end of any output they held. wineboot prints
# nothing, so where Wine ends it before it begins, as wine-run says, it is
# simply started once more.
set(list_demo_emulator_start
    env ${list_demo_emulator_environment}
    sh -c "exec >/dev/null 2>&1 </dev/null && (wineserver --kill || true) && wineserver --wait && wineserver --persistent=60 && (wine wineboot || wine wineboot)")
