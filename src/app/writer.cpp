// The writer's operations: each gathers its bytes and sends them in one write.
#include "app/writer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

// Sends all of data, completing short writes and retrying interrupted ones,
// and moves the column past what was sent.
bool send(writer& out, std::string_view data) {
    if (out.error != 0) {
        return false;
    }
    while (!data.empty()) {
        const ssize_t sent = out.write(out.fd, data.data(), data.size());
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            // A write that takes nothing would be retried for ever: count it
            // as a full device.
            out.error = sent < 0 ? errno : ENOSPC;
            return false;
        }
        const std::string_view taken = data.substr(0, static_cast<std::size_t>(sent));
        const std::size_t line_end = taken.rfind('\n');
        out.column = line_end == std::string_view::npos ? out.column + taken.size() : taken.size() - line_end;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// One operation's bytes, gathered so that they reach the stream in a single
// write; only an operation longer than the buffer goes out in pieces.
struct pending {
    std::array<char, 128> bytes{};
    std::size_t size = 0;
};

bool flush(writer& out, pending& gathered) {
    const bool sent = send(out, {gathered.bytes.data(), gathered.size});
    gathered.size = 0;
    return sent;
}

// The room left in the buffer for up to wanted bytes, after sending what it
// holds if it is full; 0 once a write has failed.
std::size_t room(writer& out, pending& gathered, std::size_t wanted) {
    if (gathered.size == gathered.bytes.size() && !flush(out, gathered)) {
        return 0;
    }
    return std::min(wanted, gathered.bytes.size() - gathered.size);
}

// Appends count copies of c.
bool put(writer& out, pending& gathered, char c, std::size_t count) {
    while (count > 0) {
        const std::size_t taken = room(out, gathered, count);
        if (taken == 0) {
            return false;
        }
        std::fill_n(std::next(gathered.bytes.begin(), static_cast<std::ptrdiff_t>(gathered.size)), taken, c);
        gathered.size += taken;
        count -= taken;
    }
    return true;
}

bool put(writer& out, pending& gathered, std::string_view text) {
    while (!text.empty()) {
        const std::size_t taken = room(out, gathered, text.size());
        if (taken == 0) {
            return false;
        }
        std::copy_n(text.begin(), taken,
                    std::next(gathered.bytes.begin(), static_cast<std::ptrdiff_t>(gathered.size)));
        gathered.size += taken;
        text.remove_prefix(taken);
    }
    return true;
}

// Writes the text followed by line_ends line ends, as one operation.
bool emit(writer& out, std::string_view text, std::size_t line_ends) {
    pending gathered;
    return put(out, gathered, text) && put(out, gathered, '\n', line_ends) && flush(out, gathered);
}

} // namespace

bool write_line(writer& out, std::string_view text) {
    return emit(out, text, 1);
}

bool new_lines(writer& out, int count) {
    return emit(out, {}, count > 0 ? static_cast<std::size_t>(count) : 0);
}

bool write_text(writer& out, std::string_view text) {
    return emit(out, text, 0);
}

bool write_integer(writer& out, std::int32_t value) {
    assert(out.default_base >= 2 && out.default_base <= 36 && "a base is from 2 to 36");

    // The longest image is a minus sign and 32 binary digits. to_chars writes
    // the sign itself, so the one value with no positive twin, INT32_MIN, is
    // never negated here.
    std::array<char, 1 + std::numeric_limits<std::int32_t>::digits + 1> image{};
    const auto [end, failure] =
        std::to_chars(image.data(), image.data() + image.size(), value, out.default_base);
    assert(failure == std::errc{} && "the image fits its buffer");
    const auto size = static_cast<std::size_t>(end - image.data());

    const std::size_t width = out.default_width > 0 ? static_cast<std::size_t>(out.default_width) : 0;
    const std::size_t padding = width > size ? width - size : 0;
    pending field;
    return put(out, field, ' ', padding) && put(out, field, {image.data(), size}) && flush(out, field);
}

bool close(writer& out) {
    if (out.column != 1 && !new_lines(out, 1)) {
        return false;
    }
    if (out.error != 0) {
        return false;
    }
    // Not retried on EINTR: Linux releases the descriptor even then.
    if (out.close(out.fd) != 0) {
        out.error = errno;
        return false;
    }
    return true;
}
