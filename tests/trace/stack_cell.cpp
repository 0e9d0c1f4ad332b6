// A learner's mistake, for the tracer's tests: a cell that is a local of the
// function that links it in. Once append returns, the list's second cell is
// stack memory that no frame holds, and the walk reads it.
#include "list/cell.hpp"

#include <cinttypes>
#include <cstdio>

// GCC sees the cell outlive its frame: the warning a learner would get, silenced here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace {

void append(cell* last, std::int32_t value) {
    cell added; // lives on append's stack, until append returns
    added.value = value;
    last->next = &added;
}

} // namespace

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = create();
    if (head == nullptr) {
        return 1;
    }
    head->value = 37;
    append(head, 4);
    walk(head, [](std::int32_t value) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf, as a learner writes it
        std::printf("%" PRId32 "\n", value);
    });
    return 0;
}
