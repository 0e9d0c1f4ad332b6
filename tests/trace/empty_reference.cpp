// A learner's mistake, for the tracer's tests: an insert after a cell that is
// not there. The list has one cell, whose next is empty; insert_after reads
// through that empty reference, and the program dies of SIGSEGV.
#include "list/cell.hpp"

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = create();
    cell* added = create();
    if (head == nullptr || added == nullptr) {
        return 1;
    }
    head->value = 37;
    added->value = 4;
    insert_after(head->next, added); // head->next is empty: there is no second cell
    return 0;
}
