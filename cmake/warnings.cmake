# The compiler warnings every target of the project gets, chosen once for the
# compiler at hand; each one is meant. CMAKE_COMPILE_WARNING_AS_ERROR makes
# them errors. A compiler not named here gets none, rather than options it
# would reject.

set(list_demo_msvc_warnings
    /W4                 # all reasonable warnings
    /permissive-        # the standard's rules, not MSVC's extensions
    /w14242             # a conversion that may lose data
    /w14254             # a larger bit field assigned to a smaller one
    /w14263             # a member function that hides a virtual one
    /w14265             # a class with virtual functions and no virtual destructor
    /w14287             # an unsigned compared with a negative constant
    /w14296             # an expression that is always true or always false
    /w14311             # a pointer truncated
    /w14826             # a sign-extending conversion
    /w14905             # a wide string literal cast to a narrow pointer
    /w14906             # a string literal cast to a wide pointer
    /w14928             # more than one user-defined conversion applied
)

set(list_demo_clang_warnings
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
    $<$<COMPILE_LANGUAGE:CXX>:
        -Wold-style-cast      # a C cast, which can do any conversion
        -Wnon-virtual-dtor    # a polymorphic base that cannot be deleted safely
        -Woverloaded-virtual  # a virtual hidden by an overload
    >
)

set(list_demo_gcc_warnings
    ${list_demo_clang_warnings}
    -Wduplicated-cond         # an if-else chain testing one condition twice
    -Wduplicated-branches     # an if and else doing the same
    -Wlogical-op              # a logical operator that is probably a bitwise one
    $<$<COMPILE_LANGUAGE:CXX>:
        -Wuseless-cast        # a cast to the type already there
    >
)

if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    set(list_demo_warnings ${list_demo_msvc_warnings})
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(Clang|AppleClang)$")
    set(list_demo_warnings ${list_demo_clang_warnings})
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(list_demo_warnings ${list_demo_gcc_warnings})
else()
    message(WARNING "list_demo: no warning options are known for ${CMAKE_CXX_COMPILER_ID}; building without them")
    set(list_demo_warnings "")
endif()
