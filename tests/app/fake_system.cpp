// The fake system calls, over three in-memory streams.
#include "fake_system.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace {

// Tests reach these streams through fake() to script results and read back what arrived, while a
// writer reaches them through the two function pointers that fake_writer sets. They outlive each
// writer, so bytes, counts and unused script entries carry over until reset_fakes().
std::array<fake_stream, 3> streams;

std::ptrdiff_t fake_write(int fd, const char* data, std::size_t size) {
    fake_stream& stream = fake(fd);
    ++stream.writes;
    if (stream.before_each_write) {
        stream.before_each_write();
    }
    // Comes before the script is consulted, so a full stream throws even when a scripted failure
    // is waiting.
    if (stream.bytes.size() >= stream_capacity) {
        throw stream_full("a test wrote more than " + std::to_string(stream_capacity) +
                          " bytes to a fake stream");
    }
    write_result result;
    if (!stream.script.empty()) {
        result = stream.script.front();
        stream.script.pop_front();
    }
    if (result.error != 0) {
        errno = result.error;
        return -1;
    }
    // After takes(3), a write of 10 bytes stores 3 and returns 3, and the writer's send calls
    // again with the other 7.
    const std::size_t taken = std::min({size, result.limit, stream_capacity - stream.bytes.size()});
    stream.bytes.append(data, taken);
    return static_cast<std::ptrdiff_t>(taken);
}

int fake_close(int fd) {
    fake_stream& stream = fake(fd);
    ++stream.closes;
    if (stream.close_error != 0) {
        errno = stream.close_error;
        return -1;
    }
    return 0;
}

} // namespace

write_result fails_with(int error) {
    return {.error = error};
}

write_result takes(std::size_t limit) {
    return {.limit = limit};
}

fake_stream& fake(int fd) {
    // A negative fd converts to a huge index, so at() throws std::out_of_range for it as for 3 and
    // above.
    return streams.at(static_cast<std::size_t>(fd));
}

void reset_fakes() {
    streams.fill({});
}

writer fake_writer(int fd) {
    return {.fd = fd, .write_call = fake_write, .close_call = fake_close};
}
