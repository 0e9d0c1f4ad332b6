# Hardening as a distribution ships it, chosen by compiler and by executable
# format: a compiler or format not named here gets no option, rather than one
# it would reject. MSVC's defaults already give /GS, /DYNAMICBASE and
# /NXCOMPAT.

# What every target is compiled with.
set(list_demo_hardening_compile_options "")
# What every executable needs at link time for those.
set(list_demo_hardening_link_options "")
# What the shipped executable gets besides, and its static link.
set(list_demo_hardening_executable_options "")
set(list_demo_static_link "")

if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    set(list_demo_hardening_compile_options
        # A canary on frames with arrays.
        -fstack-protector-strong
        # Checked string and memory calls where the optimiser sees the sizes.
        # A packager's own level (Debian passes -D_FORTIFY_SOURCE=2) is undefined
        # first, so that the two do not clash.
        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>
    )
    if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        # Full RELRO with immediate binding, and a stack that cannot run code.
        set(list_demo_hardening_executable_options -Wl,-z,relro,-z,now -Wl,-z,noexecstack)
        # A static PIE where the C library links one: nothing to load at
        # start-up, and still a random address. It needs the C library's
        # rcrt1.o, which not every target has (Debian 12's for armhf, riscv64
        # and s390x have none), so what links decides, not a list of CPUs.
        # Elsewhere the program stays a PIE, its own image at a random
        # address, and loads the C library alone: the C++ runtime and GCC's
        # are linked in.
        include(CheckLinkerFlag)
        set(CMAKE_REQUIRED_FLAGS -fPIE)
        check_linker_flag(CXX -static-pie list_demo_links_static_pie)
        unset(CMAKE_REQUIRED_FLAGS)
        if(list_demo_links_static_pie)
            set(list_demo_static_link -static-pie)
        else()
            set(list_demo_static_link -static-libstdc++ -static-libgcc)
        endif()
    elseif(WIN32)
        # PE: the linker's defaults (DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT)
        # are kept. The stack protector's runtime is a library of its own here.
        set(list_demo_hardening_link_options -fstack-protector-strong)
        # No link time in the header, so that the same sources give the same
        # bytes.
        set(list_demo_hardening_executable_options -Wl,--no-insert-timestamp)
        set(list_demo_static_link -static)
    endif()
    # Mach-O, and any other format, gets none of the link options above: they
    # are ELF's and PE's alone.
endif()
