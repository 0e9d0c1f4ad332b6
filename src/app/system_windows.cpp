// The writer's system calls on Windows: the C runtime's, on descriptors that
// stay in its text mode, so that each LF sent reaches the stream as CR LF.
#include "app/system.hpp"

#include <algorithm>
#include <climits>
#include <io.h>

std::ptrdiff_t write_to(int fd, const char* data, std::size_t size) {
    // _write takes an unsigned count and answers with an int, so a larger
    // count is clamped; the writer sends the rest in the next call. In text
    // mode the answer counts the bytes taken from data, not the CRs added.
    const auto count = static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX));
    return _write(fd, data, count);
}

int close_descriptor(int fd) {
    return _close(fd);
}
