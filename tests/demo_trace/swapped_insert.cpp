// A learner's mistake, for the tracer's tests: the two stores of an insert in
// the wrong order. The cell of 4 ends up pointing to itself, the cell of 27 is
// lost, and the walk never ends, so the tracer has to stop it.
#include "list/cell.hpp"

#include <cstdint>

namespace {

void insert_after_swapped(cell* at, cell* added) {
    at->next = added;
    added->next = at->next; // at->next is added by now
}

} // namespace

int main() {
    cell* head = create();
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
    insert_after_swapped(head, latest);

    std::int64_t sum = 0;
    walk(head, [&](std::int32_t value) { sum += value; });
    return sum == 68 ? 0 : 1;
}
