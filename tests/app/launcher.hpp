// Starting the program as a child process and collecting what it did. Each
// platform has its own file behind this interface; the build picks one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where the child's standard output goes.
enum class output { pipe, file, full_device, closed, broken_pipe };

struct child {
    const char* program;
    output to;
    std::vector<std::string> arguments;
    std::string input;            // waiting on standard input, which is a pipe
    bool sigpipe_ignored = false; // the child starts with SIGPIPE ignored, or else at its default
};

// The most a child may write to standard output: far more than the program
// writes. A child that goes on past it (a walk of a list that loops back
// never ends) is ended there.
constexpr std::size_t output_bound = std::size_t{64} * 1024;

struct ended {
    std::string out;
    std::string err;       // standard error is a pipe
    std::string unread;    // what is left of the input
    int status = -1;       // the exit status, when the child exits
    int signal = 0;        // the signal that ended the child, or 0 when it exits; on Windows,
                           // the signal its exception or abort() stands for
    bool too_much = false; // the child wrote more than output_bound bytes, and was ended
};

// A line end as it reaches a stream in text mode here.
extern const std::string_view line_end;

// The signal that ends a process writing to a pipe that nobody reads; 0 on a
// platform that has none.
extern const int broken_pipe_signal;

// Why this platform cannot start a child whose output goes there; empty when
// it can.
std::string_view cannot_send_to(output to);

// Runs the child to its end. A failed system call fails the current test.
ended start(const child& c);
