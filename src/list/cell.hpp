// The list's element, and the steps that build and walk a list of them.
#pragma once

#include <cassert>
#include <cstdint>

// One element of a singly linked list: a value and the cell that follows it.
// Cells are created one at a time on the heap and never released: whoever
// creates a list keeps its head, and so every cell, reachable until the process
// ends.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): value starts unset
struct cell {
    std::int32_t value;   // unset until assigned
    cell* next = nullptr; // empty: this cell is the last
};

// Creates one cell on the heap with an empty next and an unset value; returns
// null, and creates nothing, when the heap cannot supply it.
[[nodiscard]] cell* create();

// Places added directly after at, so that it takes over at's successor; the
// rest of the list stays reachable at every moment.
void insert_after(cell* at, cell* added);

// Visits every value from head to the last cell, once each and in list order.
template <typename visitor>
void walk(const cell* head, visitor visit) {
    assert(head != nullptr && "a walk starts at a cell");
    const cell* cursor = head;
    visit(cursor->value);
    while (cursor->next != nullptr) {
        cursor = cursor->next;
        visit(cursor->value);
    }
}
