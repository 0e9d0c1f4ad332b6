// Linked into a test build of the program, list_demo_heap_fails (and into
// list_demo_allocations, which tests it), this makes the Nth allocation from
// main on fail, as an exhausted heap does, whatever makes it, where N is the
// program's first argument (0 fails none): malloc, calloc and realloc,
// reached through the linker's --wrap, return null; the program's operator new
// and new[], replaced here, throw std::bad_alloc, or in their nothrow forms
// return null. Calls made before main belong to the C runtime's start-up and
// are not counted: that of a static Windows program copies the arguments
// there, with malloc.
//
// At the failure it notes on standard error, before anything the program
// writes after it, which allocation failed, what made it, and the address of
// the call, as addr2line takes it, so that a test can name the line:
//
//     list_demo_heap_fails: allocation 4 fails: malloc, called at 0x1a2b
//
// and, when the std::bad_alloc of a failed new ends the program uncaught,
//
//     list_demo_heap_fails: the std::bad_alloc is not caught
#include "failing_heap.hpp"
#include "app/system.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

// The names are the linker's: --wrap=NAME sends the program's calls of NAME to
// __wrap_NAME, and __real_NAME reaches the real one.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);
extern "C" int __real_main();
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace {

bool counting = false;
long failing = 0; // the allocation that fails, from 1; 0 fails none
long made = 0;    // allocations counted so far
std::terminate_handler previous_handler = nullptr;

void note(std::string_view text) {
    // The writer's own system call: it allocates nothing, and reaches the
    // stream at once, as the program's own report does.
    (void)write_to(standard_error, text.data(), text.size());
}

// Whether this allocation is the one that fails; if so, notes it. The call's
// address is one before where it returns to, which is in the line of the call
// even when the call is the line's last instruction.
bool fails(std::string_view by, const void* returns_to) {
    if (!counting || ++made != failing) {
        return false;
    }
    std::array<char, 24> number{};
    std::array<char, 24> address{};
    const char* number_end = std::to_chars(number.data(), number.data() + number.size(), made).ptr;
    const char* address_end =
        std::to_chars(address.data(), address.data() + address.size(), address_in_file(returns_to) - 1, 16)
            .ptr;
    note("list_demo_heap_fails: allocation ");
    note({number.data(), number_end});
    note(" fails: ");
    note(by);
    note(", called at 0x");
    note({address.data(), address_end});
    note("\n");
    return true;
}

// While one lives, allocations are not counted: those that throwing the
// std::bad_alloc makes, where the C++ runtime is linked in and its calls of
// malloc come here too, are not the program's.
struct uncounted {
    uncounted() : was(counting) { counting = false; }
    uncounted(const uncounted&) = delete;
    uncounted& operator=(const uncounted&) = delete;
    uncounted(uncounted&&) = delete;
    uncounted& operator=(uncounted&&) = delete;
    ~uncounted() { counting = was; }
    bool was;
};

[[noreturn]] void bad_alloc() {
    const uncounted throwing;
    throw std::bad_alloc();
}

// Storage for a new that has not failed, as the library's new takes it: a
// new-handler, where the program has set one, may free memory and have it
// tried again. Its own calls are not counted.
void* take(std::size_t size) {
    for (;;) {
        if (void* storage = __real_malloc(size == 0 ? 1 : size); storage != nullptr) {
            return storage;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            bad_alloc();
        }
        handler();
    }
}

void* allocate(std::size_t size, std::string_view by, const void* returns_to) {
    if (fails(by, returns_to)) {
        bad_alloc();
    }
    return take(size);
}

void* allocate(std::size_t size, std::string_view by, const void* returns_to, const std::nothrow_t& /*tag*/) {
    if (fails(by, returns_to)) {
        return nullptr;
    }
    try {
        return take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

[[noreturn]] void not_caught() {
    try {
        if (const std::exception_ptr thrown = std::current_exception(); thrown != nullptr) {
            std::rethrow_exception(thrown);
        }
    } catch (const std::bad_alloc&) {
        note("list_demo_heap_fails: the std::bad_alloc is not caught\n");
    } catch (...) {
        // Another exception: the library's handler names it.
    }
    previous_handler();
    std::abort(); // a terminate handler never returns, and the library's does not
}

} // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __wrap_malloc(std::size_t size) {
    return fails("malloc", __builtin_return_address(0)) ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    return fails("calloc", __builtin_return_address(0)) ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    return fails("realloc", __builtin_return_address(0)) ? nullptr : __real_realloc(block, size);
}

extern "C" int __wrap_main(int argc, char** argv) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): argv is the C runtime's array
    failing = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    previous_handler = std::set_terminate(not_caught);
    counting = true;
    return __real_main();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

// The replaceable global allocation functions, which every new expression of
// the program calls; the deallocation functions are replaced beside them, as
// the storage is malloc's.
void* operator new(std::size_t size) {
    return allocate(size, "operator new", __builtin_return_address(0));
}

void* operator new[](std::size_t size) {
    return allocate(size, "operator new[]", __builtin_return_address(0));
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return allocate(size, "operator new (nothrow)", __builtin_return_address(0), tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return allocate(size, "operator new[] (nothrow)", __builtin_return_address(0), tag);
}

// NOLINTBEGIN(cppcoreguidelines-no-malloc): the storage is malloc's
void operator delete(void* storage) noexcept {
    std::free(storage);
}

void operator delete[](void* storage) noexcept {
    std::free(storage);
}

void operator delete(void* storage, std::size_t /*size*/) noexcept {
    std::free(storage);
}

void operator delete[](void* storage, std::size_t /*size*/) noexcept {
    std::free(storage);
}

void operator delete(void* storage, const std::nothrow_t& /*tag*/) noexcept {
    std::free(storage);
}

void operator delete[](void* storage, const std::nothrow_t& /*tag*/) noexcept {
    std::free(storage);
}
// NOLINTEND(cppcoreguidelines-no-malloc)
