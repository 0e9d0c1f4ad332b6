// Where the heap-failing build's code lies in its ELF file.
#include "failing_heap.hpp"

#include <cstddef>
#include <link.h>

std::uintptr_t address_in_file(const void* code) {
    // The first object that dl_iterate_phdr reports is the program itself;
    // dlpi_addr is how far the loader moved it: 0 for a program that is not
    // position-independent.
    std::uintptr_t moved = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1;
        },
        &moved);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an address, as a number
    return reinterpret_cast<std::uintptr_t>(code) - moved;
}
