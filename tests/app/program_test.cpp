// Tests of the program as a process: what reaches standard output and error,
// and the exit status, with standard output on a pipe, a file, a full device,
// closed or broken, and with arguments and input that must change nothing.
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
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

// Where a crash of the run is named at its line.
constexpr const char* line_named =
    "the tests memcheck.list_demo and sanitizers.list_demo of cmake --workflow --preset debug name its line";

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
    if (result.signal != l.signal && result.signal != 0) {
        ADD_FAILURE() << "the program crashes with " << signal_name(result.signal) << "; " << line_named;
    } else {
        EXPECT_EQ(result.signal, l.signal);
    }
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

// What the heap-failing build noted on standard error, taken from what the
// program wrote there.
struct heap_notes {
    std::string failed; // the allocation that failed, as "4 fails: malloc, called at 0x1a2b"; empty for none
    bool uncaught = false; // the std::bad_alloc that a failed new threw ended the program uncaught
    std::string err;       // the rest: what the program wrote to standard error
};

heap_notes notes_in(std::string_view err) {
    const std::string_view noted = "list_demo_heap_fails: ";
    heap_notes notes;
    while (!err.empty()) {
        const std::size_t end = std::min(err.find('\n'), err.size() - 1) + 1;
        const std::string_view line = err.substr(0, end);
        err.remove_prefix(end);
        if (!line.starts_with(noted)) {
            notes.err += line;
            continue;
        }
        const std::string_view note = line.substr(noted.size());
        if (note.starts_with("allocation ")) {
            notes.failed = note.substr(std::string_view("allocation ").size());
            notes.failed.erase(notes.failed.find_last_not_of("\r\n") + 1);
        }
        notes.uncaught = notes.uncaught || note.starts_with("the std::bad_alloc is not caught");
    }
    return notes;
}

// The line of a heap-failing build's source at address, as "in create(), at
// src/list/cell.cpp:12", from addr2line; or else why it cannot be named.
std::string line_at(std::string_view address, const char* program = HEAP_FAILS) {
    if (std::string_view(ADDR2LINE).empty()) {
        return "this build has no line information; that of cmake --workflow --preset debug names the line";
    }
    const ended found =
        start({.program = ADDR2LINE,
               .to = output::pipe,
               .arguments = {"--functions", "--demangle", "--exe", program, std::string(address)},
               .input = ""});
    // Two lines: the function, then its file and line, perhaps with
    // " (discriminator N)" after them.
    const std::size_t between = found.out.find('\n');
    std::string function = found.out.substr(0, between);
    std::string place = between == std::string::npos ? "" : found.out.substr(between + 1);
    place.erase(std::min(place.find_first_of(" \n"), place.size()));
    if (const std::string_view source = LIST_DEMO_SOURCE; place.starts_with(source)) {
        place.erase(0, source.size());
    }
    if (found.status != 0 || place.empty() || place.starts_with("??")) {
        return "at " + std::string(address) + ", which addr2line cannot place";
    }
    return (function == "??" ? "" : "in " + function + ", ") + "at " + place;
}

// Names the allocation that failed, by its number, what made it and its line:
// "allocation 4 (malloc, in create(), at src/list/cell.cpp:13)".
std::string named(const heap_notes& notes) {
    const std::size_t number_end = notes.failed.find(' ');
    const std::size_t by = notes.failed.find(": ") + 2;
    const std::size_t called = notes.failed.find(", called at ");
    return "allocation " + notes.failed.substr(0, number_end) + " (" + notes.failed.substr(by, called - by) +
           ", " + line_at(notes.failed.substr(called + std::string_view(", called at ").size())) + ")";
}

// The heap-failing build fails the Nth allocation whatever makes it, as the
// library would fail it, and notes what made it and where: tried on a program
// that makes one allocation of each kind, and writes the line of each.
TEST(heap_failing, fails_any_kind_of_allocation_and_names_its_line) {
    struct allocation {
        std::string by;
        std::string failed; // what the allocation gives when it fails
    };
    const std::vector<allocation> kinds = {
        {"malloc", "null"},
        {"calloc", "null"},
        {"realloc", "null"},
        {"operator new", "threw std::bad_alloc"},
        {"operator new[]", "threw std::bad_alloc"},
        {"operator new (nothrow)", "null"},
        {"operator new[] (nothrow)", "null"},
    };
    for (std::size_t failing = 0; failing <= kinds.size(); ++failing) {
        const ended result = start({.program = ALLOCATIONS,
                                    .to = output::pipe,
                                    .arguments = {std::to_string(failing)},
                                    .input = input});
        const std::string named = "with allocation " + std::to_string(failing) + " failing";
        ASSERT_EQ(result.status, 0) << named;
        const heap_notes notes = notes_in(result.err);
        EXPECT_EQ(notes.err, "") << named;
        std::string_view said = result.out;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // "calloc 50 ok": what made it, the line of the call, what it gave.
            const std::string by = kinds[i].by + " ";
            ASSERT_TRUE(said.starts_with(by)) << named << ", the program wrote " << result.out;
            said.remove_prefix(by.size());
            const std::string line(said.substr(0, said.find(' ')));
            said.remove_prefix(line.size() + 1);
            const std::string gave = i + 1 == failing ? kinds[i].failed : "ok";
            ASSERT_TRUE(said.starts_with(gave + as_sent("\n")))
                << named << ", " << kinds[i].by << " gave " << said;
            said.remove_prefix(gave.size() + as_sent("\n").size());
            if (i + 1 != failing) {
                continue;
            }
            const std::string noted = std::to_string(failing) + " fails: " + kinds[i].by + ", called at ";
            ASSERT_TRUE(notes.failed.starts_with(noted)) << named << ", the build noted " << result.err;
            if (!std::string_view(ADDR2LINE).empty()) {
                EXPECT_TRUE(line_at(notes.failed.substr(noted.size()), ALLOCATIONS)
                                .ends_with("at tests/app/allocations.cpp:" + line))
                    << named << ", " << kinds[i].by << " was called at line " << line
                    << ", and addr2line says " << line_at(notes.failed.substr(noted.size()), ALLOCATIONS);
            }
        }
        EXPECT_EQ(said, "") << named;
        if (failing == 0) {
            EXPECT_EQ(notes.failed, "") << named;
        }
        EXPECT_FALSE(notes.uncaught) << named;
    }
}

// The heap fails at each of the run's allocations in turn, however many the
// run makes and whatever makes them: each such run stops with the opening
// lines written and the report on standard error, and the first run whose
// allocations all succeed is a whole one. A run that crashes only with an
// allocation failing has used the null it got, unchecked.
TEST(heap_failing, at_each_allocation_stops_the_run_with_its_report) {
    constexpr int most = 100;
    for (int failing = 1; failing <= most; ++failing) {
        const ended result = start({.program = HEAP_FAILS,
                                    .to = output::pipe,
                                    .arguments = {std::to_string(failing)},
                                    .input = input});
        const heap_notes notes = notes_in(result.err);
        const std::string with =
            notes.failed.empty() ? "with no allocation failing" : "with " + named(notes) + " failing";
        ASSERT_FALSE(result.too_much) << with << ", the program wrote more than " << output_bound
                                      << " bytes and was ended: does its list loop back?";
        EXPECT_EQ(result.unread, input) << with << ", standard input was read";
        if (result.signal != 0 && notes.uncaught) {
            ADD_FAILURE() << with
                          << ", the program does not catch the std::bad_alloc thrown, and is ended by "
                          << signal_name(result.signal);
            return;
        }
        if (result.signal != 0 && !notes.failed.empty()) {
            // The crash is the failure's only when the run without it is whole.
            const ended whole =
                start({.program = HEAP_FAILS, .to = output::pipe, .arguments = {"0"}, .input = input});
            if (whole.signal == 0) {
                ADD_FAILURE() << with << ", the program crashes with " << signal_name(result.signal)
                              << ", and with no allocation failing it does not: is the null that allocation "
                                 "returned used, unchecked?";
                return;
            }
        }
        if (result.signal != 0) {
            ADD_FAILURE() << "the program crashes with no allocation failing: " << signal_name(result.signal)
                          << "; " << line_named;
            return;
        }
        if (notes.failed.empty()) {
            EXPECT_GT(failing, 1) << "the run made no allocation";
            EXPECT_EQ(result.out, demonstration) << with << ", past the run's last allocation";
            EXPECT_EQ(notes.err, "") << with << ", past the run's last allocation";
            EXPECT_EQ(result.status, 0) << with;
            return;
        }
        EXPECT_EQ(result.out, opening) << with;
        EXPECT_EQ(notes.err, heap_report) << with;
        EXPECT_EQ(result.status, 1) << with;
    }
    ADD_FAILURE() << "the heap failed at " << most << " allocations in turn, and the run still stopped";
}

} // namespace
