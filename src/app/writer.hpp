// The program's text output: a writer that tracks the column and sends each
// operation to its stream in a single write.
#pragma once

#include "app/system.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// An unbuffered text stream on a file descriptor. Each operation has reached
// the stream when it returns true. The first failure is kept in error, and
// from then on every operation fails at once and writes nothing.
struct writer {
    int fd = standard_output;
    std::size_t column = 1; // where the next character goes; 1 at a line's start
    int default_width = 11; // an integer's field: a minus sign and ten digits
    int default_base = 10;  // an integer's base, from 2 to 36
    int error = 0;          // errno of the first failure; 0 while there is none
    // The two system calls made, replaceable so that tests can make them fail,
    // return short or be interrupted.
    std::ptrdiff_t (*write_call)(int, const char*, std::size_t) = write_to;
    int (*close_call)(int) = close_descriptor;
};

// Writes the text, then a line end.
[[nodiscard]] bool write_line(writer& out, std::string_view text);

// Writes count line ends; none when count is below 1.
[[nodiscard]] bool new_lines(writer& out, int count);

// Writes value in default_base, right-aligned in a field of default_width
// characters; an image longer than the field is written whole. A base outside
// 2 to 36 has no digits: it fails with EINVAL and writes nothing.
[[nodiscard]] bool write_integer(writer& out, std::int32_t value);

// Writes the text, with no line end.
[[nodiscard]] bool write_text(writer& out, std::string_view text);

// Ends an unfinished line, then closes the descriptor; true only when both
// succeed.
[[nodiscard]] bool close_stream(writer& out);
