// Linked with --wrap=malloc and --wrap=main into a test build of the program,
// list_demo_heap_fails, this makes the Nth call of malloc from main on return
// null, as an exhausted heap does, where N is the program's first argument.
// Calls made before main belong to the C runtime's start-up and are not
// counted: that of a static Windows program copies the arguments there, with
// malloc.
#include <cstddef>
#include <cstdlib>

namespace {
bool counting = false;
long failing = 0; // the call that fails, from 1; 0 fails none
long calls = 0;
} // namespace

// The names are the linker's: --wrap=NAME sends the program's calls of NAME to
// __wrap_NAME, and __real_NAME reaches the real one.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __real_malloc(std::size_t size);
extern "C" int __real_main();

extern "C" void* __wrap_malloc(std::size_t size) {
    if (counting && ++calls == failing) {
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" int __wrap_main(int argc, char** argv) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): argv is the C runtime's array
    failing = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    counting = true;
    return __real_main();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
