// Linked with --wrap=malloc and --wrap=main into a test build of the program,
// this makes the FAILING_ALLOCATION-th call of malloc from main on return null,
// as an exhausted heap does. Calls made before main belong to the C runtime's
// start-up and are not counted: that of a static Windows program copies the
// arguments there, with malloc.
#include <cstddef>

namespace {
bool counting = false;
int calls = 0;
} // namespace

// The names are the linker's: --wrap=NAME sends the program's calls of NAME to
// __wrap_NAME, and __real_NAME reaches the real one.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __real_malloc(std::size_t size);
extern "C" int __real_main();

extern "C" void* __wrap_malloc(std::size_t size) {
    if (counting && ++calls == FAILING_ALLOCATION) {
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" int __wrap_main() {
    counting = true;
    return __real_main();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
