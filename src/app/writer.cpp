// The writer's operations: each gathers its bytes and sends them in one write.
#include "app/writer.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>

namespace {

// Sends all of data, completing short writes and retrying interrupted ones,
// and moves the column past what was sent.
bool send(writer& out, std::string_view data) {
    if (out.error != 0) {
        return false;
    }
    while (!data.empty()) {
        const std::ptrdiff_t sent = out.write_call(out.fd, data.data(), data.size());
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
        data.remove_prefix(taken.size());
    }
    return true;
}

// One operation's bytes, gathered so that they reach the stream in a single
// write; only an operation longer than the buffer goes out in pieces.
struct gathered {
    writer& out;
    std::array<char, 128> bytes{};
    std::size_t size = 0;
};

// Sends what is gathered, and empties the buffer.
bool flush(gathered& g) {
    const bool sent = send(g.out, {g.bytes.data(), g.size});
    g.size = 0;
    return sent;
}

// Appends one byte, sending the buffer first when it is full.
bool append(gathered& g, char c) {
    if (g.size == g.bytes.size() && !flush(g)) {
        return false;
    }
    *std::next(g.bytes.begin(), static_cast<std::ptrdiff_t>(g.size)) = c;
    ++g.size;
    return true;
}

bool append(gathered& g, std::string_view text) {
    for (const char c : text) {
        if (!append(g, c)) {
            return false;
        }
    }
    return true;
}

bool append(gathered& g, char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!append(g, c)) {
            return false;
        }
    }
    return true;
}

// Writes the text followed by line_ends line ends, as one operation.
bool emit(writer& out, std::string_view text, std::size_t line_ends) {
    gathered g{out};
    return append(g, text) && append(g, '\n', line_ends) && flush(g);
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
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (out.default_base < 2 || static_cast<std::size_t>(out.default_base) > digits.size()) {
        // A base with no digit for each of its values is an argument the
        // writer cannot take, and fails as any other write does.
        if (out.error == 0) {
            out.error = EINVAL;
        }
        return false;
    }
    const auto base = static_cast<std::uint32_t>(out.default_base);

    // The image is made back to front, from its last digit, at the end of a
    // buffer sized for the longest: a minus sign and 32 binary digits.
    // INT32_MIN has no positive twin in 32 signed bits, so the magnitude is
    // taken in unsigned arithmetic, where 0 - value wraps to exactly the right
    // number.
    std::array<char, 1 + std::numeric_limits<std::uint32_t>::digits> buffer{};
    char* const end = std::to_address(buffer.end());
    char* first = end;
    std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        first = std::prev(first);
        *first = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (value < 0) {
        first = std::prev(first);
        *first = '-';
    }
    const std::string_view image{first, static_cast<std::size_t>(std::distance(first, end))};

    const std::size_t width = out.default_width > 0 ? static_cast<std::size_t>(out.default_width) : 0;
    const std::size_t padding = width > image.size() ? width - image.size() : 0;
    gathered field{out};
    return append(field, ' ', padding) && append(field, image) && flush(field);
}

bool close_stream(writer& out) {
    if (out.column != 1 && !new_lines(out, 1)) {
        return false;
    }
    if (out.error != 0) {
        return false;
    }
    if (out.close_call(out.fd) != 0) {
        out.error = errno;
        return false;
    }
    return true;
}
