// Where the heap-failing build's code lies in its own file. Each platform has
// its own file behind this name; the build picks one.
#pragma once

#include <cstdint>

// The address of code, a place in this program, as the program's file gives
// it: the address that addr2line takes, wherever the image was loaded.
std::uintptr_t address_in_file(const void* code);
