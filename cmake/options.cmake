# Compiler options shared by every target of the project, and the hardening of
# the shipped executable.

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

# Warnings, each one meant; CMAKE_COMPILE_WARNING_AS_ERROR makes them errors.
function(list_demo_set_options target)
    target_compile_options(${target} PRIVATE
        -Wall
        -Wextra
        -Wpedantic
        -Wshadow                  # a name that hides another
        -Wconversion              # a conversion that may lose a value
        -Wsign-conversion         # a sign that may flip
        -Wcast-align              # a cast that raises the alignment needed
        -Wnull-dereference        # a path on which a null is used
        -Wdouble-promotion        # float widened to double unasked
        -Wformat=2                # printf-like formats checked, and non-literal ones flagged
        -Wimplicit-fallthrough    # a switch case that runs into the next
        -Wmisleading-indentation  # code indented as if a branch held it
        -Wduplicated-cond         # an if-else chain testing one condition twice
        -Wduplicated-branches     # an if and else doing the same
        -Wlogical-op              # a logical operator that is probably a bitwise one
        $<$<COMPILE_LANGUAGE:CXX>:
            -Wold-style-cast      # a C cast, which can do any conversion
            -Wuseless-cast        # a cast to the type already there
            -Wnon-virtual-dtor    # a polymorphic base that cannot be deleted safely
            -Woverloaded-virtual  # a virtual hidden by an overload
        >
        # Hardening as a distribution ships it: a canary on frames with arrays,
        # and checked string and memory calls where the optimiser sees the sizes.
        -fstack-protector-strong
        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>
    )
endfunction()

# Full RELRO with immediate binding and a stack that cannot run code; linked
# as a static PIE when LIST_DEMO_STATIC is on.
function(list_demo_harden_executable target)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now -Wl,-z,noexecstack)
    if(LIST_DEMO_STATIC)
        # Given as a library so that it comes last on the link line, after the
        # -pie that CMake adds for position-independent code and that would
        # otherwise take its place.
        target_link_libraries(${target} PRIVATE -static-pie)
    endif()
endfunction()
