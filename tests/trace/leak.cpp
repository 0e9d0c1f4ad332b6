// A learner's mistake, for the tracer's tests: a reference moved on to a new
// cell before the cell it held was linked in. The cell of 27 is lost there,
// and memcheck finds its 16 bytes definitely lost at exit.
#include "list/cell.hpp"

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns.
    static cell* head = nullptr;
    head = create();
    cell* latest = create();
    if (head == nullptr || latest == nullptr) {
        return 1;
    }
    head->value = 37;
    latest->value = 27;
    latest = create(); // the cell of 27 was never linked in: nothing reaches it now
    if (latest == nullptr) {
        return 1;
    }
    latest->value = 4;
    head->next = latest;
    return 0;
}
