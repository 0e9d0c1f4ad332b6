// Tests of the run, on fake streams: what it writes, the list it builds, where
// it stops, and how finish closes, reports and chooses the exit status.
#include "app/run.hpp"
#include "fake_system.hpp"
#include "list/walked.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a crash of the run's test says on standard error, before the signal's
// own action ends it: a crash names no line of its own.
constexpr std::array crashes{
    std::pair{SIGSEGV,
              std::string_view{"\nthe run's test crashed with SIGSEGV; the tests memcheck.list_demo and "
                               "sanitizers.list_demo of cmake --workflow --preset debug name its line\n"}},
    std::pair{SIGABRT,
              std::string_view{"\nthe run's test crashed with SIGABRT; the tests memcheck.list_demo and "
                               "sanitizers.list_demo of cmake --workflow --preset debug name its line\n"}},
    std::pair{SIGFPE,
              std::string_view{"\nthe run's test crashed with SIGFPE; the tests memcheck.list_demo and "
                               "sanitizers.list_demo of cmake --workflow --preset debug name its line\n"}},
    std::pair{SIGILL,
              std::string_view{"\nthe run's test crashed with SIGILL; the tests memcheck.list_demo and "
                               "sanitizers.list_demo of cmake --workflow --preset debug name its line\n"}},
};

// Says which signal it was, then lets the signal end the test as it would
// have: only calls that are safe in a signal handler.
extern "C" void crashed(int signal) {
    for (const auto& [number, said] : crashes) {
        if (number == signal) {
            (void)write_to(standard_error, said.data(), said.size());
        }
    }
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
}

namespace {

// Everything the run writes; closing standard output adds the last line end.
const std::string demonstration =
    "The program starts here.\n"
    "This program makes a linked list of 37 and 27 the inserts a 4 between them.\n"
    "\n"
    "         37          4         27\n"
    "\n"
    "This Program has ended normally.";

struct list_loops : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Releases what a run made; the program itself never does. Stops at a cell
// already released, so that a list that loops back is released once too.
void release(cell* head) {
    std::vector<cell*> released;
    while (head != nullptr && std::find(released.begin(), released.end(), head) == released.end()) {
        released.push_back(head);
        head = head->next;
    }
    for (cell* made : released) {
        std::free(made); // NOLINT(cppcoreguidelines-no-malloc)
    }
}

class run_test : public testing::Test {
protected:
    void SetUp() override {
        reset_fakes();
        // Set for the rest of the process: the heap that a run has damaged
        // may fail only as the test ends. A handler already set
        // (AddressSanitizer's, which names the line itself) is kept.
        for (const auto& [number, said] : crashes) {
            if (const auto previous = std::signal(number, crashed);
                previous != SIG_DFL && previous != crashed) {
                (void)std::signal(number, previous);
            }
        }
    }

    // Runs the run, but not the walk of a list that loops back, which would
    // never end: before each write, a list that loops stops the run, failing
    // the test and saying where the list loops. What the run returns then is
    // beside the point.
    outcome run_stopping_a_loop() {
        written.before_each_write = [this] {
            if (const std::string list = listed(head); list.find("loops back") != std::string::npos) {
                throw list_loops("the run built the list " + list + ", and was stopped before its walk");
            }
        };
        try {
            return run(out, head);
        } catch (const list_loops& loop) {
            ADD_FAILURE() << loop.what();
        } catch (const stream_full& full) {
            ADD_FAILURE() << full.what() << ", and was stopped";
        }
        return outcome::write_failed;
    }
    void TearDown() override { release(head); }

    writer out = fake_writer(standard_output);
    writer err = fake_writer(standard_error);
    fake_stream& written = fake(standard_output);
    fake_stream& reported = fake(standard_error);
    cell* head = nullptr;
};

TEST_F(run_test, builds_37_4_27_and_writes_the_demonstration) {
    // The list first: a mistake in it is reported as one.
    const outcome ended = run_stopping_a_loop();
    ASSERT_EQ(listed(head), "37, 4, 27");
    ASSERT_EQ(ended, outcome::done);
    EXPECT_EQ(written.bytes, demonstration);
    EXPECT_EQ(written.writes, 8);
    EXPECT_EQ(out.column, 33U);
    EXPECT_EQ(written.closes, 0);
    EXPECT_EQ(reported.writes, 0);
}

TEST_F(run_test, stops_at_the_first_failing_write) {
    for (int failing = 1; failing <= 8; ++failing) {
        reset_fakes();
        out = fake_writer(standard_output);
        release(head);
        head = nullptr;
        written.script.assign(static_cast<std::size_t>(failing - 1), write_result{});
        written.script.push_back(fails_with(ENOSPC));

        const outcome ended = run_stopping_a_loop();
        // Only the two opening lines come before the list is built.
        ASSERT_EQ(listed(head), failing > 2 ? "37, 4, 27" : "(no cell)") << "write " << failing << " failing";
        EXPECT_EQ(ended, outcome::write_failed) << "write " << failing << " failing";
        EXPECT_EQ(written.writes, failing);
        EXPECT_EQ(out.error, ENOSPC);
    }
}

struct ending {
    const char* name;
    outcome ended;
    int line_end_error;  // the error the last line end's write fails with; 0 for none
    int close_error;     // the error close fails with; 0 for none
    const char* written; // what finish writes to standard output
    int closes;
    std::string reported; // what finish writes to standard error
    int status;
};

TEST_F(run_test, finish_closes_reports_and_sets_the_status) {
    const std::string heap_report = "\nraised STORAGE_ERROR : heap exhausted\n";
    const std::string write_error = "list_demo: write error: ";
    for (const ending& e : std::vector<ending>{
             {"a done run", outcome::done, 0, 0, "\n", 1, "", 0},
             {"a done run whose close fails", outcome::done, 0, EIO, "\n", 1,
              write_error + "Input/output error\n", 1},
             {"a done run whose line end fails", outcome::done, ENOSPC, 0, "", 0,
              write_error + "No space left on device\n", 1},
             {"a failed write", outcome::write_failed, 0, 0, "", 0, write_error + "Broken pipe\n", 1},
             {"an exhausted heap", outcome::heap_exhausted, 0, 0, "", 1, heap_report, 1},
             {"an exhausted heap and a failing close", outcome::heap_exhausted, 0, EIO, "", 1,
              write_error + "Input/output error\n" + heap_report, 1},
         }) {
        reset_fakes();
        out = fake_writer(standard_output);
        err = fake_writer(standard_error);
        // A done run leaves its last line unfinished; a failed write has
        // left its error behind.
        out.column = e.ended == outcome::done ? 33 : 1;
        out.error = e.ended == outcome::write_failed ? EPIPE : 0;
        if (e.line_end_error != 0) {
            written.script = {fails_with(e.line_end_error)};
        }
        written.close_error = e.close_error;

        EXPECT_EQ(finish(out, err, e.ended), e.status) << e.name;
        EXPECT_EQ(written.bytes, e.written) << e.name;
        EXPECT_EQ(written.closes, e.closes) << e.name;
        EXPECT_EQ(reported.bytes, e.reported) << e.name;
    }
}

} // namespace
