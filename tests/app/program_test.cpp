// Tests of the program as a process: what reaches standard output and error,
// and the exit status, with standard output on a pipe, a file, a full device,
// closed or broken, and with arguments and input that must change nothing.
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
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

// A signal's name for a report: one of those the C standard defines, which
// every platform has, or else its number.
std::string signal_name(int signal) {
    for (const auto& [number, name] :
         {std::pair{SIGSEGV, "SIGSEGV"}, std::pair{SIGABRT, "SIGABRT"}, std::pair{SIGILL, "SIGILL"},
          std::pair{SIGFPE, "SIGFPE"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
        if (signal == number) {
            return name;
        }
    }
    return "signal " + std::to_string(signal);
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
    ASSERT_FALSE(result.too_much) << "the program wrote more than " << output_bound
                                  << " bytes and was ended: does its list loop back?";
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
               .sigpipe_ignored = true}),
    [](const testing::TestParamInfo<launch>& tested) { return std::string(tested.param.name); });

// The heap fails at each of the run's creates in turn, however many the run
// makes: each such run stops with the opening lines written and the report on
// standard error, and the first run whose creates all succeed is a whole one.
// A run that crashes instead has used a create's null result.
TEST(heap_failing, at_each_create_stops_the_run_with_its_report) {
    constexpr int most = 100;
    for (int failing = 1; failing <= most; ++failing) {
        const ended result = start({.program = HEAP_FAILS,
                                    .to = output::pipe,
                                    .arguments = {std::to_string(failing)},
                                    .input = input});
        const std::string named = "with allocation " + std::to_string(failing) + " failing";
        ASSERT_FALSE(result.too_much) << named << ", the program wrote more than " << output_bound
                                      << " bytes and was ended: does its list loop back?";
        EXPECT_EQ(result.unread, input) << named << ", standard input was read";
        if (result.signal != 0) {
            ADD_FAILURE() << named << ", the program crashed with " << signal_name(result.signal)
                          << " at create number " << failing
                          << ", which returned null: is that create's result checked?";
            return;
        }
        if (result.status != 1) {
            EXPECT_GT(failing, 1) << "the run made no allocation";
            EXPECT_EQ(result.out, demonstration) << named << ", past the run's last create";
            EXPECT_EQ(result.err, "") << named << ", past the run's last create";
            EXPECT_EQ(result.status, 0) << named;
            return;
        }
        EXPECT_EQ(result.out, opening) << named;
        EXPECT_EQ(result.err, heap_report) << named;
    }
    ADD_FAILURE() << "the heap failed at " << most << " allocations in turn, and the run still stopped";
}

} // namespace
