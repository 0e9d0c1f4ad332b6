// Tests of the writer: its bytes, its column, its integer fields, and how it
// meets short, interrupted and failing writes.
#include "app/writer.hpp"
#include "fake_system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Drives a writer over a fake stream that records the bytes it accepts and counts write and close
// calls, so tests check both the output and how many calls made it. The writer carries its column
// and error from one operation to the next, and the stream its bytes and counts, so loops over
// independent cases renew both at the top of each pass. Scripted results make single writes fall
// short or fail.
constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

class writer_test : public testing::Test {
protected:
    // Runs after out and stream are initialised, so reset_fakes has to leave the reference valid,
    // as the loops that reset midway also need.
    void SetUp() override { reset_fakes(); }

    writer out = fake_writer(standard_output);
    fake_stream& stream = fake(standard_output);
};

TEST_F(writer_test, each_operation_is_one_write_and_moves_the_column) {
    EXPECT_EQ(out.column, 1U);
    ASSERT_TRUE(write_text(out, "abc"));
    EXPECT_EQ(out.column, 4U);
    ASSERT_TRUE(write_integer(out, 37));
    EXPECT_EQ(out.column, 15U);
    ASSERT_TRUE(new_lines(out, 2));
    EXPECT_EQ(out.column, 1U);
    ASSERT_TRUE(write_line(out, "xy"));
    EXPECT_EQ(out.column, 1U);
    ASSERT_TRUE(write_text(out, "a\nbc"));
    EXPECT_EQ(out.column, 3U);
    // The column stands mid-line at 3, so a count below 1 that wrongly reset it would show.
    for (const int none : {0, -1, std::numeric_limits<int>::min()}) {
        ASSERT_TRUE(new_lines(out, none));
        EXPECT_EQ(out.column, 3U);
    }

    EXPECT_EQ(stream.bytes, "abc         37\n\nxy\na\nbc");
    EXPECT_EQ(stream.writes, 5); // a count below 1 makes no write
}

TEST_F(writer_test, pieces_longer_than_its_buffer_arrive_whole) {
    const std::string text(300, 'x');
    ASSERT_TRUE(write_line(out, text));
    out.default_width = 500;
    ASSERT_TRUE(write_integer(out, -7));
    ASSERT_TRUE(new_lines(out, 200));

    EXPECT_EQ(stream.bytes, text + "\n" + std::string(498, ' ') + "-7" + std::string(200, '\n'));
    EXPECT_EQ(out.column, 1U);
}

TEST_F(writer_test, close_ends_an_unfinished_line_only) {
    struct closing {
        const char* text;
        const char* expected;
    };
    // Only "abc" leaves the column past 1, at 4, so only it gains a newline at the close.
    for (const closing& c : {closing{"", ""}, closing{"abc", "abc\n"}, closing{"abc\n", "abc\n"}}) {
        reset_fakes();
        out = fake_writer(standard_output);
        ASSERT_TRUE(write_text(out, c.text));
        ASSERT_TRUE(close_stream(out));
        EXPECT_EQ(stream.bytes, c.expected) << "after \"" << c.text << '"';
        EXPECT_EQ(stream.closes, 1);
        EXPECT_EQ(out.column, 1U);
    }
}

TEST_F(writer_test, integer_fields_match_printf) {
    // The longest value, -2147483648, has 11 characters: it fills width 11 exactly, gets one space
    // in 12, and outgrows 0, 1 and 2 without being cut.
    for (const int width : {0, 1, 2, 11, 12, 20}) {
        for (const std::int32_t value : {lowest, lowest + 1, -10, -1, 0, 9, 10, 37, highest}) {
            reset_fakes();
            out = fake_writer(standard_output);
            out.default_width = width;
            ASSERT_TRUE(write_integer(out, value));

            std::array<char, 64> expected{};
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf is the reference
            const int size = std::snprintf(expected.data(), expected.size(), "%*d", width, value);
            EXPECT_EQ(stream.bytes, expected.data()) << value << " in width " << width;
            // snprintf's count leaves out the terminating null and columns start at 1: 37 in width
            // 0 gives size 2, column 3.
            EXPECT_EQ(out.column, static_cast<std::size_t>(size) + 1);
        }
    }
}

TEST_F(writer_test, integer_fields_in_other_bases) {
    struct field {
        std::int32_t value;
        int base;
        int width;
        const char* expected;
    };
    // The sign sits after the padding and counts towards the width: -ff takes 3 of 6, leaving 3
    // spaces. In base 2 lowest needs 33 characters and overruns its width whole.
    for (const field& f : std::vector<field>{
             {255, 16, 6, "    ff"},
             {-255, 16, 6, "   -ff"},
             {highest, 16, 0, "7fffffff"},
             {lowest, 16, 11, "  -80000000"},
             {5, 2, 4, " 101"},
             {lowest, 2, 11, "-10000000000000000000000000000000"},
             {35, 36, 2, " z"},
             {-36, 36, 3, "-10"},
         }) {
        reset_fakes();
        out = fake_writer(standard_output);
        out.default_base = f.base;
        out.default_width = f.width;
        ASSERT_TRUE(write_integer(out, f.value));
        EXPECT_EQ(stream.bytes, f.expected) << f.value << " in base " << f.base;
    }
}

TEST_F(writer_test, integer_fields_in_every_base_match_to_chars) {
    for (int base = 2; base <= 36; ++base) {
        // Around base the digits go from one to two: in base 16, 15 is f and 16 is 10.
        for (const std::int32_t value : {lowest, lowest + 1, -base, -1, 0, 1, base - 1, base, highest}) {
            reset_fakes();
            out = fake_writer(standard_output);
            out.default_base = base;
            ASSERT_TRUE(write_integer(out, value));

            std::array<char, 64> image{};
            const auto [end, failure] = std::to_chars(image.data(), image.data() + image.size(), value, base);
            ASSERT_EQ(failure, std::errc{});
            const std::string digits(image.data(), end);
            // Sizes are unsigned, so the comparison guards the subtraction: 11 - 33, for lowest in
            // base 2, would wrap to a huge count.
            const std::size_t padding = digits.size() < 11 ? 11 - digits.size() : 0;
            EXPECT_EQ(stream.bytes, std::string(padding, ' ') + digits) << value << " in base " << base;
        }
    }
}

TEST_F(writer_test, a_base_outside_2_to_36_fails_and_writes_nothing) {
    // 1 and 37 lie just outside the range. The base has to be refused before any padding is sent,
    // or writes would not stay 0.
    for (const int base : {std::numeric_limits<int>::min(), -10, 0, 1, 37, std::numeric_limits<int>::max()}) {
        reset_fakes();
        out = fake_writer(standard_output);
        out.default_base = base;
        EXPECT_FALSE(write_integer(out, lowest)) << "base " << base;
        EXPECT_EQ(out.error, EINVAL) << "base " << base;
        EXPECT_EQ(stream.writes, 0) << "base " << base;
        EXPECT_EQ(out.column, 1U) << "base " << base;
    }
}

TEST_F(writer_test, short_and_interrupted_writes_are_completed) {
    // Of 25 bytes the script takes 3 and then 5; the fifth write, past its end, takes the other
    // 17. Interrupted calls count in writes but leave no error behind.
    stream.script = {fails_with(EINTR), takes(3), fails_with(EINTR), takes(5)};
    ASSERT_TRUE(write_line(out, "The program starts here."));
    EXPECT_EQ(stream.bytes, "The program starts here.\n");
    EXPECT_EQ(stream.writes, 5);
    EXPECT_EQ(out.column, 1U);
    EXPECT_EQ(out.error, 0);
}

TEST_F(writer_test, the_first_failure_is_kept_and_nothing_is_written_after_it) {
    const std::string longer(300, 'x');              // more than the writer gathers for one write
    const std::string first = longer.substr(0, 128); // what it gathers: all that the first write sends
    struct failure {
        const char* name;
        std::deque<write_result> script;
        std::string text; // what the failing operation writes
        std::string written;
        int writes;
        int error;
    };
    // A write that takes 0 bytes brings no error code of its own, so the writer has to supply
    // ENOSPC. In the last case write_result{} accepts all 128 bytes offered, and the second write
    // fails.
    for (const failure& f : std::vector<failure>{
             {"after a short write", {takes(2), fails_with(ENOSPC)}, "abc", "ab", 2, ENOSPC},
             {"on a broken pipe", {takes(2), fails_with(EPIPE)}, "abc", "ab", 2, EPIPE},
             {"by a write that takes nothing", {takes(2), takes(0)}, "abc", "ab", 2, ENOSPC},
             {"at the start of a line", {fails_with(EIO)}, "abc", "", 1, EIO},
             {"midway through a long text", {write_result{}, fails_with(ENOSPC)}, longer, first, 2, ENOSPC},
         }) {
        reset_fakes();
        out = fake_writer(standard_output);
        stream.script = f.script;
        EXPECT_FALSE(write_text(out, f.text)) << f.name;
        EXPECT_EQ(out.error, f.error) << f.name;

        // The error sticks: each later operation returns false without reaching the stream, so
        // bytes, writes and closes stay as the failure left them.
        EXPECT_FALSE(write_line(out, "more")) << f.name;
        EXPECT_FALSE(new_lines(out, 1)) << f.name;
        EXPECT_FALSE(write_integer(out, 4)) << f.name;
        EXPECT_FALSE(write_text(out, "more")) << f.name;
        EXPECT_FALSE(close_stream(out)) << f.name;
        EXPECT_EQ(out.error, f.error) << f.name;
        EXPECT_EQ(stream.bytes, f.written) << f.name;
        EXPECT_EQ(stream.writes, f.writes) << f.name;
        EXPECT_EQ(stream.closes, 0) << f.name;
    }
}

TEST_F(writer_test, a_failing_close_is_a_failure) {
    // Nothing was written, so no newline is due and the failure comes from the close itself.
    stream.close_error = EIO;
    EXPECT_FALSE(close_stream(out));
    EXPECT_EQ(out.error, EIO);
    EXPECT_EQ(stream.closes, 1);
}

} // namespace
