// A learner's mistake, for the tracer's tests: a cell taken out of the list
// and freed twice. memcheck reports the second free and lets the program go
// on; run alone, the C library stops it.
#include "list/cell.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// GCC sees the second free too: the warning a learner would get, silenced here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = create();
    cell* latest = create();
    if (head == nullptr || latest == nullptr) {
        return 1;
    }
    head->value = 37;
    latest->value = 4;
    head->next = latest;
    head->next = latest->next;
    std::free(latest); // NOLINT(cppcoreguidelines-no-malloc)
    std::free(latest); // NOLINT(cppcoreguidelines-no-malloc,clang-analyzer-unix.Malloc): freed already
    std::printf("%" PRId32 "\n", head->value); // NOLINT(cppcoreguidelines-pro-type-vararg)
    return 0;
}
