// Tests of the program as a process: what reaches standard output and error,
// and the exit status, with standard output on a pipe, a file, a full device,
// closed or broken, and with arguments and input that must change nothing.
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What text becomes on its way through a text-mode stream here: each LF
// arrives as the platform's line end, and nothing else changes.
std::string as_sent(std::string_view text) {
    std::string sent;
    for (const char c : text) {
        if (c == '\n') {
            sent += line_end;
        } else {
            sent += c;
        }
    }
    return sent;
}

const std::string opening =
    as_sent("The program starts here.\n"
            "This program makes a linked list of 37 and 27 the inserts a 4 between them.\n");
const std::string demonstration = opening + as_sent("\n"
                                                    "         37          4         27\n"
                                                    "\n"
                                                    "This Program has ended normally.\n");
const std::string heap_report = as_sent("\nraised STORAGE_ERROR : heap exhausted\n");
const std::string input = "input that the program must leave unread\n";

std::string write_error(std::string_view reason) {
    return as_sent("list_demo: write error: " + std::string(reason) + "\n");
}

struct launch {
    const char* name;
    const char* program;
    output to;
    std::string out = {}; // what reaches standard output
    std::string err = {}; // what reaches standard error
    int status = 0;       // the exit status, when the process exits
    int signal = 0;       // the signal that ends the process, or 0 when it exits
    bool sigpipe_ignored = false;
    std::vector<std::string> arguments = {};
};

// A test build of the program whose heap fails at one of its cells: the
// lines before the list stay written, and the report follows on standard
// error.
launch heap_failing(const char* name, const char* program) {
    return {.name = name,
            .program = program,
            .to = output::pipe,
            .out = opening,
            .err = heap_report,
            .status = 1};
}

// Names a case in the test's report.
void PrintTo(const launch& l, std::ostream* os) {
    *os << l.name;
}

class program_test : public testing::TestWithParam<launch> {};

TEST_P(program_test, writes_exactly_and_exits_as_expected) {
    const launch& l = GetParam();
    if (const std::string_view why = cannot_send_to(l.to); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ended result = start({.program = l.program,
                                .to = l.to,
                                .arguments = l.arguments,
                                .input = input,
                                .sigpipe_ignored = l.sigpipe_ignored});
    EXPECT_EQ(result.out, l.out);
    EXPECT_EQ(result.err, l.err);
    EXPECT_EQ(result.unread, input) << "standard input was read";
    EXPECT_EQ(result.signal, l.signal);
    if (l.signal == 0) {
        EXPECT_EQ(result.status, l.status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    list_demo, program_test,
    testing::Values(
        launch{.name = "on_a_pipe", .program = LIST_DEMO, .to = output::pipe, .out = demonstration},
        launch{.name = "into_a_file", .program = LIST_DEMO, .to = output::file, .out = demonstration},
        launch{.name = "with_arguments",
               .program = LIST_DEMO,
               .to = output::pipe,
               .out = demonstration,
               .arguments = {"--help", "-", "a b"}},
        launch{.name = "on_a_full_device",
               .program = LIST_DEMO,
               .to = output::full_device,
               .err = write_error("No space left on device"),
               .status = 1},
        launch{.name = "with_output_closed",
               .program = LIST_DEMO,
               .to = output::closed,
               .err = write_error("Bad file descriptor"),
               .status = 1},
        launch{.name = "on_a_broken_pipe",
               .program = LIST_DEMO,
               .to = output::broken_pipe,
               .signal = broken_pipe_signal},
        launch{.name = "on_a_broken_pipe_with_sigpipe_ignored",
               .program = LIST_DEMO,
               .to = output::broken_pipe,
               .err = write_error("Broken pipe"),
               .status = 1,
               .sigpipe_ignored = true},
        heap_failing("heap_failing_at_cell_1", HEAP_FAILS_AT_1),
        heap_failing("heap_failing_at_cell_2", HEAP_FAILS_AT_2),
        heap_failing("heap_failing_at_cell_3", HEAP_FAILS_AT_3)),
    [](const testing::TestParamInfo<launch>& tested) { return std::string(tested.param.name); });

} // namespace
