// Creating a cell and inserting one into a list.
#include "list/cell.hpp"

#include <cstdlib>
#include <new>

cell* create() {
    // malloc, rather than nothrow new: libstdc++ builds nothrow new on the
    // throwing one, which would bring the exception machinery into a static
    // program that never throws. Placement new gives the storage its initial
    // state: next empty, value unset.
    void* storage = std::malloc(sizeof(cell)); // NOLINT(cppcoreguidelines-no-malloc)
    return storage == nullptr ? nullptr : ::new (storage) cell;
}

void insert_after(cell* at, cell* added) {
    // This order keeps the rest of the list reachable through added before at
    // is redirected to it.
    added->next = at->next;
    at->next = added;
}
