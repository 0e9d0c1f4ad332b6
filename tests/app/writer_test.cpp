// Tests of the writer: its bytes, its column, its integer fields, and how it
// meets short, interrupted and failing writes.
#include "app/writer.hpp"
#include "fake_system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

class writer_test : public testing::Test {
protected:
    void SetUp() override { reset_fakes(); }

    writer out = fake_writer(STDOUT_FILENO);
    fake_stream& stream = fake(STDOUT_FILENO);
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
    ASSERT_TRUE(new_lines(out, 0));
    EXPECT_EQ(out.column, 3U);

    EXPECT_EQ(stream.bytes, "abc         37\n\nxy\na\nbc");
    EXPECT_EQ(stream.writes, 5); // new_lines(out, 0) makes no write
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
    for (const closing& c : {closing{"", ""}, closing{"abc", "abc\n"}, closing{"abc\n", "abc\n"}}) {
        reset_fakes();
        out = fake_writer(STDOUT_FILENO);
        ASSERT_TRUE(write_text(out, c.text));
        ASSERT_TRUE(close(out));
        EXPECT_EQ(stream.bytes, c.expected) << "after \"" << c.text << '"';
        EXPECT_EQ(stream.closes, 1);
        EXPECT_EQ(out.column, 1U);
    }
}

TEST_F(writer_test, integer_fields_match_printf) {
    for (const int width : {0, 1, 2, 11, 12, 20}) {
        for (const std::int32_t value : {lowest, lowest + 1, -10, -1, 0, 9, 10, 37, highest}) {
            reset_fakes();
            out = fake_writer(STDOUT_FILENO);
            out.default_width = width;
            ASSERT_TRUE(write_integer(out, value));

            std::array<char, 64> expected{};
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf is the reference
            const int size = std::snprintf(expected.data(), expected.size(), "%*d", width, value);
            EXPECT_EQ(stream.bytes, expected.data()) << value << " in width " << width;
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
        out = fake_writer(STDOUT_FILENO);
        out.default_base = f.base;
        out.default_width = f.width;
        ASSERT_TRUE(write_integer(out, f.value));
        EXPECT_EQ(stream.bytes, f.expected) << f.value << " in base " << f.base;
    }
}

TEST_F(writer_test, short_and_interrupted_writes_are_completed) {
    stream.script = {fails_with(EINTR), takes(3), fails_with(EINTR), takes(5)};
    ASSERT_TRUE(write_line(out, "The program starts here."));
    EXPECT_EQ(stream.bytes, "The program starts here.\n");
    EXPECT_EQ(stream.writes, 5);
    EXPECT_EQ(out.column, 1U);
    EXPECT_EQ(out.error, 0);
}

TEST_F(writer_test, the_first_failure_is_kept_and_nothing_is_written_after_it) {
    struct failure {
        write_result result;
        int error = 0;
    };
    for (const failure& f : {failure{fails_with(ENOSPC), ENOSPC}, failure{fails_with(EPIPE), EPIPE},
                             failure{takes(0), ENOSPC}}) {
        reset_fakes();
        out = fake_writer(STDOUT_FILENO);
        stream.script = {takes(2), f.result};
        EXPECT_FALSE(write_text(out, "abc"));
        EXPECT_EQ(out.error, f.error);

        EXPECT_FALSE(write_line(out, "more"));
        EXPECT_FALSE(new_lines(out, 1));
        EXPECT_FALSE(write_integer(out, 4));
        EXPECT_FALSE(write_text(out, "more"));
        EXPECT_FALSE(close(out));
        EXPECT_EQ(out.error, f.error);
        EXPECT_EQ(stream.bytes, "ab");
        EXPECT_EQ(stream.writes, 2);
        EXPECT_EQ(stream.closes, 0);
    }
}

TEST_F(writer_test, a_failing_close_is_a_failure) {
    stream.close_error = EIO;
    EXPECT_FALSE(close(out));
    EXPECT_EQ(out.error, EIO);
    EXPECT_EQ(stream.closes, 1);
}

} // namespace
