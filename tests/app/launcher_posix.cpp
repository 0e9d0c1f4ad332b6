// Starting the program on POSIX systems: fork, redirect, exec, wait. A
// program of a cross build is started through the build's emulator.
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void check(bool succeeded, const char* call) {
    if (!succeeded) {
        ADD_FAILURE() << call << ": " << std::strerror(errno);
    }
}

// Reads fd from its current offset to its end, or until more than
// output_bound bytes have come.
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
        if (bytes.size() > output_bound) {
            return bytes;
        }
    }
}

} // namespace

const std::string_view line_end = "\n";
const int broken_pipe_signal = SIGPIPE;

std::string_view cannot_send_to(output /*to*/) {
    return {};
}

ended start(const child& c) {
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    check(pipe2(in.data(), O_CLOEXEC) == 0 && pipe2(out.data(), O_CLOEXEC) == 0 &&
              pipe2(err.data(), O_CLOEXEC) == 0,
          "pipe2");
    check(write(in[1], c.input.data(), c.input.size()) == static_cast<ssize_t>(c.input.size()), "write");
    check(close(in[1]) == 0, "close");

    std::string file_name = testing::TempDir() + "list_demo_output_XXXXXX";
    const int file = c.to == output::file ? mkostemp(file_name.data(), O_CLOEXEC) : -1;
    check(c.to != output::file || file >= 0, "mkostemp");
    if (c.to == output::broken_pipe) {
        check(close(out[0]) == 0, "close");
    }

    // The emulator's words come first, when the build has one.
    std::vector<std::string> words = LIST_DEMO_EMULATOR;
    words.emplace_back(c.program);
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        switch (c.to) {
        case output::pipe:
        case output::broken_pipe:
            dup2(out[1], STDOUT_FILENO);
            break;
        case output::file: {
            // Past the bound, the kernel ends the child with SIGXFSZ.
            const rlimit most{.rlim_cur = output_bound, .rlim_max = output_bound};
            setrlimit(RLIMIT_FSIZE, &most);
            dup2(file, STDOUT_FILENO);
            break;
        }
        case output::full_device:
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic in C
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
            break;
        case output::closed:
            close(STDOUT_FILENO);
            break;
        }
        // Set either way: a child inherits its parent's disposition, and the
        // test may have been started with SIGPIPE ignored.
        (void)signal(SIGPIPE, c.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        execv(argv.front(), argv.data());
        _exit(127);
    }

    check(close(out[1]) == 0 && close(err[1]) == 0, "close");
    ended result;
    // The program writes less than a pipe holds, so reading its two streams
    // one after the other cannot stall it.
    if (c.to != output::broken_pipe) {
        result.out = drain(out[0]);
        if (result.out.size() > output_bound) {
            result.too_much = true;
            check(kill(pid, SIGKILL) == 0, "kill");
        }
        check(close(out[0]) == 0, "close");
    }
    result.err = drain(err[0]);
    check(close(err[0]) == 0, "close");

    int status = 0;
    check(waitpid(pid, &status, 0) == pid, "waitpid");
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.too_much = result.too_much || result.signal == SIGXFSZ;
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
