// A program that the heap-failing build is tested on: it makes one allocation
// of each kind that the build can fail, in this order, and writes a line for
// each, what made it, the line of the call and what it gave: "calloc 56 ok",
// "calloc 56 null", or "operator new 58 threw std::bad_alloc". It writes
// through the writer's own system call and keeps what it got in an array of
// its own, so that the only allocations it makes are these.
#include "app/system.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

// What was allocated, kept reachable to the end, as the program's cells are.
// realloc grows the first block, where there is one.
std::array<void*, 8> kept{};
std::size_t count = 0;

void say(std::string_view by, int line, std::string_view gave) {
    std::array<char, 80> said{};
    char* end = std::copy(by.begin(), by.end(), said.data());
    *end++ = ' ';
    end = std::to_chars(end, said.data() + said.size(), line).ptr;
    *end++ = ' ';
    end = std::copy(gave.begin(), gave.end(), end);
    *end++ = '\n';
    (void)write_to(standard_output, said.data(), static_cast<std::size_t>(end - said.data()));
}

// Makes one allocation by calling allocate, and says what it gave.
template <typename allocation>
void attempt(std::string_view by, int line, allocation allocate) {
    try {
        void* made = allocate();
        kept.at(count++) = made;
        say(by, line, made != nullptr ? "ok" : "null");
    } catch (const std::bad_alloc&) {
        say(by, line, "threw std::bad_alloc");
    }
}

} // namespace

// NOLINTBEGIN(cppcoreguidelines-no-malloc): each kind of allocation, on purpose
int main() {
    // A call that is its line's last instruction returns into the next line:
    // the line named must still be the call's own.
    attempt("malloc", __LINE__ + 1, [] {
        return std::malloc(8); // the call, alone on its line
    });
    attempt("calloc", __LINE__, [] { return std::calloc(2, 8); });
    attempt("realloc", __LINE__, [] { return std::realloc(kept[0], 16); }); // the block malloc gave
    attempt("operator new", __LINE__, [] { return new int; });
    attempt("operator new[]", __LINE__, [] { return new int[2]; });
    attempt("operator new (nothrow)", __LINE__, [] { return new (std::nothrow) int; });
    attempt("operator new[] (nothrow)", __LINE__, [] { return new (std::nothrow) int[2]; });
}
// NOLINTEND(cppcoreguidelines-no-malloc)
