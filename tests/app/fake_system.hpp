// A stand-in for the writer's system calls: it keeps what reaches each
// descriptor and plays back scripted results, so that tests can make a write
// fail, return short or be interrupted.
#pragma once

#include "app/writer.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

// What one write call does: take at most `limit` bytes, or fail with `error`.
struct write_result {
    int error = 0;
    std::size_t limit = static_cast<std::size_t>(-1);
};

write_result fails_with(int error);
write_result takes(std::size_t limit);

// Far more than any test writes. A write past it throws stream_full rather
// than failing: a walk of a list that loops back goes on whatever its writes
// return, and only an exception brings the test back.
constexpr std::size_t stream_capacity = 1 << 20;

struct stream_full : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct fake_stream {
    std::string bytes;                       // what reached the stream
    int writes = 0;                          // write calls made
    int closes = 0;                          // close calls made
    std::deque<write_result> script;         // results of the next write calls; then all are taken
    int close_error = 0;                     // the error close fails with; 0 for success
    std::function<void()> before_each_write; // called first by every write, when set
};

// The streams behind descriptors 0 to 2, all empty again after reset_fakes().
fake_stream& fake(int fd);
void reset_fakes();

// A writer on fd whose system calls are the fakes.
writer fake_writer(int fd);
