// A learner's mistake, for the tracer's tests: a cell whose value is never
// set, written out by the walk. What it prints is whatever the cell's memory
// held.
#include "list/cell.hpp"

#include <cinttypes>
#include <cstdio>

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = create();
    cell* added = create();
    if (head == nullptr || added == nullptr) {
        return 1;
    }
    head->value = 37; // added->value is never set
    insert_after(head, added);
    walk(head, [](std::int32_t value) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf, as a learner writes it
        std::printf("%" PRId32 "\n", value);
    });
    return 0;
}
