// A learner's mistake, for the tracer's tests: a cell made in a block the size
// of a pointer, sizeof(cell*), where a cell needs sizeof(cell). Its next lies
// past the end of its block.
#include "list/cell.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

cell* make_cell() {
    void* storage = std::malloc(sizeof(cell*)); // NOLINT: the mistake, a pointer's size
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.PlacementNew): the mistake
    return storage == nullptr ? nullptr : ::new (storage) cell;
}

} // namespace

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = make_cell();
    cell* latest = make_cell();
    if (head == nullptr || latest == nullptr) {
        return 1;
    }
    head->value = 37;
    latest->value = 27;
    head->next = latest;
    walk(head, [](std::int32_t value) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf, as a learner writes it
        std::printf("%" PRId32 "\n", value);
    });
    return 0;
}
