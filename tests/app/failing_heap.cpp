// Linked with --wrap=malloc into a test build of the program, this makes the
// program's FAILING_ALLOCATION-th call of malloc return null, as an exhausted
// heap does. Only the program's own calls are counted: those of the shared C
// and C++ libraries are not redirected.
#include <cstddef>

// The names are the linker's: --wrap=malloc sends the program's calls of
// malloc to __wrap_malloc, and __real_malloc reaches the real one.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
    static int calls = 0;
    return ++calls == FAILING_ALLOCATION ? nullptr : __real_malloc(size);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
