// Where the heap-failing build's code lies in its PE file.
#include "failing_heap.hpp"

#include <windows.h>

// The linker's name for the image's first byte, where it was loaded.
extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

std::uintptr_t address_in_file(const void* code) {
    // The file's addresses start at the image base its header names; the
    // loader may have put the image elsewhere.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): a PE image's headers, as Windows lays them
    // out
    const auto loaded = reinterpret_cast<std::uintptr_t>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(loaded + __ImageBase.e_lfanew);
    return reinterpret_cast<std::uintptr_t>(code) - loaded + headers->OptionalHeader.ImageBase;
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
}
