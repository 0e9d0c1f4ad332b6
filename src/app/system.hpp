// The two system calls the writer makes on a file descriptor. Each platform
// has its own file behind these names; the build picks one.
#pragma once

#include <cstddef>

// Descriptors 1 and 2 are standard output and standard error on every
// platform the program runs on.
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Writes up to size bytes of data to fd, as the descriptor's mode has it.
// Returns how many of them it took, or -1 with errno set.
std::ptrdiff_t write_to(int fd, const char* data, std::size_t size);

// Closes fd. Returns 0, or -1 with errno set.
int close_descriptor(int fd);
