# The language and output settings shared by every target of the project, and
# the functions that give targets their warnings and hardening.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 17)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# Every executable in one place: build/<preset>/bin.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

include(CheckPIESupported)
check_pie_supported()

include(cmake/warnings.cmake)
include(cmake/hardening.cmake)

# The trace runs the program under valgrind 3.19, which reads DWARF up to
# version 4 only from Clang: Clang 14 writes version 5 unless asked.
if(LIST_DEMO_TRACE AND CMAKE_CXX_COMPILER_ID MATCHES "^(Clang|AppleClang)$")
    add_compile_options(-gdwarf-4)
endif()

# The warnings and the hardened code generation that every target gets.
function(list_demo_set_options target)
    target_compile_options(${target} PRIVATE ${list_demo_warnings} ${list_demo_hardening_compile_options})
    target_link_options(${target} PRIVATE ${list_demo_hardening_link_options})
endfunction()

# Whether the shipped executable is a static PIE: linked statically where the
# C library links one, unless it is to load the C library, as the packages'
# programs do (Debian Policy 10.1: a program that links the GNU C library
# statically misses its fixes). The packages ask this too.
if(LIST_DEMO_STATIC AND LIST_DEMO_LOAD_C_LIBRARY)
    set(list_demo_static_link -static-libstdc++ -static-libgcc)
endif()
if(LIST_DEMO_STATIC AND list_demo_static_link STREQUAL "-static-pie")
    set(list_demo_static_pie TRUE)
else()
    set(list_demo_static_pie FALSE)
endif()

# The shipped executable's link: hardened, and static when LIST_DEMO_STATIC
# is on.
function(list_demo_harden_executable target)
    target_link_options(${target} PRIVATE ${list_demo_hardening_executable_options})
    if(list_demo_static_pie)
        # A static PIE takes one option of its own. CMake's -pie, which is for
        # a dynamic link, is left out rather than overridden (Clang warns of
        # the one it ignores), and the code is compiled as a PIE's must be.
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE -static-pie)
    elseif(LIST_DEMO_STATIC)
        target_link_options(${target} PRIVATE ${list_demo_static_link})
    endif()
endfunction()

# The platform whose system calls the writer makes: src/app/system_<name>.cpp.
if(WIN32)
    set(list_demo_platform windows)
else()
    set(list_demo_platform posix)
endif()
