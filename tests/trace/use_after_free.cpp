// A learner's mistake, for the tracer's tests: the cell of 4 freed while the
// list still leads to it, a 99 made next, and the list walked. Under memcheck,
// which never gives freed memory out again, the walk still finds 4 and 27;
// run alone, the 99 takes the freed cell's place.
#include "list/cell.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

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
    latest->value = 27;
    head->next = latest;
    latest = create();
    if (latest == nullptr) {
        return 1;
    }
    latest->value = 4;
    insert_after(head, latest);
    std::free(latest); // NOLINT(cppcoreguidelines-no-malloc): the cell of 4 is still in the list
    latest = create();
    if (latest == nullptr) {
        return 1;
    }
    latest->value = 99;
    walk(head, [](std::int32_t value) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf, as a learner writes it
        std::printf("%" PRId32 " ", value);
    });
    std::printf("\n"); // NOLINT(cppcoreguidelines-pro-type-vararg)
    return 0;
}
