// Tests of the program as a process: what reaches standard output and error,
// and the exit status, with standard output on a pipe, a file, a full device,
// closed or broken, and with arguments and input that must change nothing.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string opening = "The program starts here.\n"
                            "This program makes a linked list of 37 and 27 the inserts a 4 between them.\n";
const std::string demonstration = opening + "\n"
                                            "         37          4         27\n"
                                            "\n"
                                            "This Program has ended normally.\n";
const std::string heap_report = "\nraised STORAGE_ERROR : heap exhausted\n";
const std::string write_error = "list_demo: write error: ";
const std::string input = "input that the program must leave unread\n";

// Where the child's standard output goes.
enum class output { pipe, file, full_device, closed, broken_pipe };

struct launch {
    const char* name;
    const char* program;
    output to;
    std::string out; // what reaches standard output
    std::string err; // what reaches standard error
    int status;      // the exit status, when the process exits
    int signal = 0;  // the signal that ends the process, or 0 when it exits
    bool sigpipe_ignored = false;
    std::vector<std::string> arguments = {};
};

// Names a case in the test's report.
void PrintTo(const launch& l, std::ostream* os) {
    *os << l.name;
}

struct ended {
    std::string out;
    std::string err;
    std::string unread; // what is left of the input waiting on standard input
    int status = -1;
    int signal = 0;
};

void check(bool succeeded, const char* call) {
    if (!succeeded) {
        ADD_FAILURE() << call << ": " << std::strerror(errno);
    }
}

// Reads fd from its current offset to its end.
std::string drain(int fd) {
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        check(got >= 0, "read");
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// Runs the program with input waiting on standard input, its output sent as
// the launch says, and its standard error on a pipe.
ended start(const launch& l) {
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    check(pipe2(in.data(), O_CLOEXEC) == 0 && pipe2(out.data(), O_CLOEXEC) == 0 &&
              pipe2(err.data(), O_CLOEXEC) == 0,
          "pipe2");
    check(write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write");
    check(close(in[1]) == 0, "close");

    std::string file_name = testing::TempDir() + "list_demo_output_XXXXXX";
    const int file = l.to == output::file ? mkostemp(file_name.data(), O_CLOEXEC) : -1;
    check(l.to != output::file || file >= 0, "mkostemp");
    if (l.to == output::broken_pipe) {
        check(close(out[0]) == 0, "close");
    }

    std::vector<std::string> words{l.program};
    words.insert(words.end(), l.arguments.begin(), l.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    check(child >= 0, "fork");
    if (child < 0) {
        return {};
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        switch (l.to) {
        case output::pipe:
        case output::broken_pipe:
            dup2(out[1], STDOUT_FILENO);
            break;
        case output::file:
            dup2(file, STDOUT_FILENO);
            break;
        case output::full_device:
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic in C
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
            break;
        case output::closed:
            close(STDOUT_FILENO);
            break;
        }
        if (l.sigpipe_ignored) {
            (void)signal(SIGPIPE, SIG_IGN);
        }
        execv(l.program, argv.data());
        _exit(127);
    }

    check(close(out[1]) == 0 && close(err[1]) == 0, "close");
    ended result;
    // The program writes less than a pipe holds, so reading its two streams
    // one after the other cannot stall it.
    if (l.to != output::broken_pipe) {
        result.out = drain(out[0]);
        check(close(out[0]) == 0, "close");
    }
    result.err = drain(err[0]);
    check(close(err[0]) == 0, "close");

    int status = 0;
    check(waitpid(child, &status, 0) == child, "waitpid");
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }

    result.unread = drain(in[0]);
    check(close(in[0]) == 0, "close");

    if (file >= 0) {
        check(lseek(file, 0, SEEK_SET) == 0, "lseek");
        result.out = drain(file);
        check(close(file) == 0 && unlink(file_name.c_str()) == 0, "close and unlink");
    }
    return result;
}

class program_test : public testing::TestWithParam<launch> {};

TEST_P(program_test, writes_exactly_and_exits_as_expected) {
    const launch& l = GetParam();
    const ended result = start(l);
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
    testing::Values(launch{"on_a_pipe", LIST_DEMO, output::pipe, demonstration, "", 0},
                    launch{"into_a_file", LIST_DEMO, output::file, demonstration, "", 0},
                    launch{.name = "with_arguments",
                           .program = LIST_DEMO,
                           .to = output::pipe,
                           .out = demonstration,
                           .err = "",
                           .status = 0,
                           .arguments = {"--help", "-", "a b"}},
                    launch{"on_a_full_device", LIST_DEMO, output::full_device, "",
                           write_error + "No space left on device\n", 1},
                    launch{"with_output_closed", LIST_DEMO, output::closed, "",
                           write_error + "Bad file descriptor\n", 1},
                    launch{"on_a_broken_pipe", LIST_DEMO, output::broken_pipe, "", "", 0, SIGPIPE},
                    launch{"on_a_broken_pipe_with_sigpipe_ignored", LIST_DEMO, output::broken_pipe, "",
                           write_error + "Broken pipe\n", 1, 0, true},
                    launch{"heap_failing_at_cell_1", HEAP_FAILS_AT_1, output::pipe, opening, heap_report, 1},
                    launch{"heap_failing_at_cell_2", HEAP_FAILS_AT_2, output::pipe, opening, heap_report, 1},
                    launch{"heap_failing_at_cell_3", HEAP_FAILS_AT_3, output::pipe, opening, heap_report, 1}),
    [](const testing::TestParamInfo<launch>& tested) { return std::string(tested.param.name); });

} // namespace
