// Where the heap-failing build's code lies in its PE file.
#include "failing_heap.hpp"

#include <windows.h>

std::uintptr_t address_in_file(const void* code) {
    // The file's addresses start at the image base its header names; the
    // loader may have put the image elsewhere. The program's own module
    // handle is where its image was loaded.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the image, as Windows lays it out
    const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
    const auto* start = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + start->e_lfanew);
    return reinterpret_cast<std::uintptr_t>(code) - reinterpret_cast<std::uintptr_t>(image) +
           headers->OptionalHeader.ImageBase;
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
}
