# Cross-compiles for Linux on another CPU with Debian's GCC cross compiler,
# and runs the target's programs under qemu-user, so that CTest and
# gtest_discover_tests work as on the build machine. The preset names the
# target:
#
#   LIST_DEMO_CROSS_TRIPLE     the GNU triple, as in the compiler's name: aarch64-linux-gnu
#   LIST_DEMO_CROSS_PROCESSOR  CMAKE_SYSTEM_PROCESSOR: aarch64
#   LIST_DEMO_CROSS_EMULATOR   qemu-user for that CPU: qemu-aarch64-static

# CMake reads this file again for each of its checks, in projects of their
# own: these carry the target there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    LIST_DEMO_CROSS_TRIPLE LIST_DEMO_CROSS_PROCESSOR LIST_DEMO_CROSS_EMULATOR)
foreach(setting LIST_DEMO_CROSS_TRIPLE LIST_DEMO_CROSS_PROCESSOR LIST_DEMO_CROSS_EMULATOR)
    if(NOT ${setting})
        message(FATAL_ERROR "list_demo: ${setting} names the cross build's target, and is not set")
    endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LIST_DEMO_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${LIST_DEMO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LIST_DEMO_CROSS_TRIPLE}-g++)

# Debian installs the target's C library and headers here.
set(CMAKE_FIND_ROOT_PATH /usr/${LIST_DEMO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# By its full path, which the tests exec. -L: a dynamically linked program
# finds the target's loader and libraries there. Kept in the cache, where the
# scripts that run the build's programs (bench/run, .ci/check-packages) read
# it.
find_program(list_demo_emulator ${LIST_DEMO_CROSS_EMULATOR})
if(NOT list_demo_emulator)
    message(FATAL_ERROR "list_demo: ${LIST_DEMO_CROSS_EMULATOR} runs the cross build's tests, and is not installed; "
                        "apt-get install -y qemu-user-static installs it")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${list_demo_emulator};-L;/usr/${LIST_DEMO_CROSS_TRIPLE}"
    CACHE STRING "The command that runs the target's programs here" FORCE)
