# GoogleTest for the tests, as the targets GTest::gtest_main and GTest::gtest.
#
# The installed library is built against one standard library for one target.
# For any other (libc++, Windows) LIST_DEMO_GOOGLETEST_SOURCE names a source
# tree, such as the one Debian's googletest package installs, to build it from
# with the project's own compiler and flags. Nothing is downloaded.
#
# Without GoogleTest the program still builds and the tests are left out, with
# a warning; LIST_DEMO_REQUIRE_TESTS, which the presets set, makes that an
# error instead, so that a test run never passes with no test in it.

set(LIST_DEMO_GOOGLETEST_SOURCE "" CACHE PATH "GoogleTest's source tree, to build it from; empty to use the installed one")
option(LIST_DEMO_REQUIRE_TESTS "Fail to configure when the tests cannot be built" OFF)

if(LIST_DEMO_GOOGLETEST_SOURCE)
    if(NOT EXISTS "${LIST_DEMO_GOOGLETEST_SOURCE}/CMakeLists.txt")
        message(FATAL_ERROR "list_demo: no GoogleTest source in ${LIST_DEMO_GOOGLETEST_SOURCE}; "
                            "apt-get install -y googletest puts it in /usr/src/googletest")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "GoogleMock is not used" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is built for the tests only" FORCE)
    # SYSTEM: its headers are GoogleTest's business, not the project's warnings'.
    add_subdirectory("${LIST_DEMO_GOOGLETEST_SOURCE}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    set(list_demo_have_googletest TRUE)
else()
    find_package(GTest)
    set(list_demo_have_googletest ${GTest_FOUND})
endif()

if(NOT list_demo_have_googletest)
    if(LIST_DEMO_REQUIRE_TESTS)
        message(FATAL_ERROR "list_demo: the tests need GoogleTest, which is not installed; "
                            "apt-get install -y libgtest-dev installs it")
    endif()
    message(WARNING "list_demo: GoogleTest is not installed, so the tests are left out; "
                    "apt-get install -y libgtest-dev installs it")
endif()
