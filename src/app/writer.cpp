// The writer's operations: each gathers its bytes and sends them in one write.
#include "app/writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <limits>

namespace {

// Sends all of data, completing short writes and retrying interrupted ones.
bool send(writer& out, const char* data, std::size_t size) {
    if (out.error != 0) {
        return false;
    }
    while (size > 0) {
        const std::ptrdiff_t sent = out.write_call(out.fd, data, size);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            // A write that takes nothing would be retried for ever: count it
            // as a full device.
            out.error = sent < 0 ? errno : ENOSPC;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// One operation's bytes, gathered so that they reach the stream in a single
// write; only an operation longer than the buffer goes out in pieces. The
// bytes start uninitialised, as clearing them would cost more than the rest
// of a short operation: only the first size of them are ever read, and each
// of those has been written.
struct gathered {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): bytes, as above
    explicit gathered(writer& to) : out(to) {}

    writer& out;
    std::array<char, 128> bytes;
    std::size_t size = 0;
};

// Sends what is gathered, and empties the buffer.
bool flush(gathered& g) {
    const bool sent = send(g.out, g.bytes.data(), g.size);
    g.size = 0;
    return sent;
}

// Appends size bytes, which fill(to, n) makes n at a time, in order; the
// buffer is sent each time it is full.
template <typename filler>
bool append(gathered& g, std::size_t size, filler fill) {
    while (size > 0) {
        if (g.size == g.bytes.size() && !flush(g)) {
            return false;
        }
        const std::size_t n = std::min(size, g.bytes.size() - g.size);
        fill(&g.bytes[g.size], n);
        g.size += n;
        size -= n;
    }
    return true;
}

bool append(gathered& g, std::string_view text) {
    const char* from = text.data();
    return append(g, text.size(), [&from](char* to, std::size_t n) {
        std::copy_n(from, n, to);
        from += n;
    });
}

bool append(gathered& g, char c, std::size_t count) {
    return append(g, count, [c](char* to, std::size_t n) { std::fill_n(to, n, c); });
}

// Moves the column past an operation that has been sent: text, then
// line_ends line ends.
void advance(writer& out, std::string_view text, std::size_t line_ends) {
    if (line_ends > 0) {
        out.column = 1;
        return;
    }
    // Text seldom holds a line end, and find, unlike rfind, is the C
    // library's fast memchr: the search from the back is made only when
    // there is one to find.
    if (text.find('\n') == std::string_view::npos) {
        out.column += text.size();
    } else {
        out.column = text.size() - text.rfind('\n');
    }
}

// Writes the text followed by line_ends line ends, as one operation.
bool emit(writer& out, std::string_view text, std::size_t line_ends) {
    gathered g{out};
    if (!append(g, text) || !append(g, '\n', line_ends) || !flush(g)) {
        return false;
    }
    advance(out, text, line_ends);
    return true;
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
    char* const end = buffer.data() + buffer.size();
    char* first = end;
    std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--first = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (value < 0) {
        *--first = '-';
    }
    const std::string_view image{first, static_cast<std::size_t>(end - first)};

    const std::size_t width = out.default_width > 0 ? static_cast<std::size_t>(out.default_width) : 0;
    const std::size_t padding = width > image.size() ? width - image.size() : 0;
    gathered field{out};
    if (!append(field, ' ', padding) || !append(field, image) || !flush(field)) {
        return false;
    }
    out.column += padding + image.size();
    return true;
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
