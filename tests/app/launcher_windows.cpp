// Starting the program on Windows: CreateProcess with the three standard
// handles redirected, as a console does it. The child's C runtime opens its
// descriptors on them in text mode.
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <windows.h>

namespace {

void check(bool succeeded, const char* call) {
    if (!succeeded) {
        ADD_FAILURE() << call << ": error " << GetLastError();
    }
}

// Reads from handle to its end (the end of a file, or of a pipe whose
// writers have all closed it), or until more than output_bound bytes have come.
std::string drain(HANDLE handle) {
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (;;) {
        DWORD got = 0;
        if (ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
            check(GetLastError() == ERROR_BROKEN_PIPE, "ReadFile");
            return bytes;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), got);
        if (bytes.size() > output_bound) {
            return bytes;
        }
    }
}

// The signal that would end a POSIX process as code ended this one, or 0. A
// process that an exception it did not handle ends exits with the
// exception's code, and one that abort() ends, with 3; the program itself
// exits only with 0 or 1.
int signal_for(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
        return SIGSEGV;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return SIGFPE;
    case 3:
        return SIGABRT;
    default:
        return 0;
    }
}

// Handles made with this are inherited by the child.
SECURITY_ATTRIBUTES inherited{
    .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};

struct pipe_ends {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe of which the child inherits one end: the read end when it reads.
pipe_ends make_pipe(bool child_reads) {
    pipe_ends ends;
    check(CreatePipe(&ends.read, &ends.write, &inherited, 0) != 0, "CreatePipe");
    check(SetHandleInformation(child_reads ? ends.write : ends.read, HANDLE_FLAG_INHERIT, 0) != 0,
          "SetHandleInformation");
    return ends;
}

// The command line from which the child's C runtime makes its argv: each word
// in quotes, which is enough for words with no quote or backslash in them.
std::string command_line(const child& c) {
    std::string line = std::string("\"") + c.program + "\"";
    for (const std::string& word : c.arguments) {
        line += " \"" + word + "\"";
    }
    return line;
}

// Windows has no full device of its own. Wine's drive Z: is the Unix root, so
// under Wine this is the one of the machine beneath.
constexpr const char* full_device = "Z:\\dev\\full";

// Opens the full device for the child to inherit; INVALID_HANDLE_VALUE where
// there is none.
HANDLE open_full_device() {
    return CreateFileA(full_device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       OPEN_EXISTING, 0, nullptr);
}

} // namespace

const std::string_view line_end = "\r\n";
const int broken_pipe_signal = 0;

std::string_view cannot_send_to(output to) {
    if (to == output::broken_pipe) {
        return "Windows has no SIGPIPE: a reader gone is a write error whose message is the C runtime's own";
    }
    if (to == output::full_device) {
        const HANDLE device = open_full_device();
        if (device == INVALID_HANDLE_VALUE) {
            return "Windows has no full device; only Wine's drive Z: reaches the one of the machine beneath";
        }
        check(CloseHandle(device) != 0, "CloseHandle");
    }
    return {};
}

ended start(const child& c) {
    pipe_ends in = make_pipe(true);
    DWORD put = 0;
    check(WriteFile(in.write, c.input.data(), static_cast<DWORD>(c.input.size()), &put, nullptr) != 0 &&
              put == c.input.size(),
          "WriteFile");
    check(CloseHandle(in.write) != 0, "CloseHandle");
    pipe_ends out = make_pipe(false);
    pipe_ends err = make_pipe(false);

    std::string file_name;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (c.to == output::file) {
        std::array<char, MAX_PATH + 1> folder{};
        std::array<char, MAX_PATH + 1> name{};
        check(GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) != 0 &&
                  GetTempFileNameA(folder.data(), "out", 0, name.data()) != 0,
              "GetTempFileNameA");
        file_name = name.data();
        file =
            CreateFileA(file_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        check(file != INVALID_HANDLE_VALUE, "CreateFileA");
    }
    if (c.to == output::full_device) {
        file = open_full_device();
        check(file != INVALID_HANDLE_VALUE, "CreateFileA");
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    // A closed standard output is no handle at all (file stays invalid): the
    // child's C runtime then has no descriptor 1 open.
    startup.hStdOutput = c.to == output::pipe ? out.write : file;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    std::string line = command_line(c);
    const bool created = CreateProcessA(c.program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process) != 0;
    check(created, "CreateProcessA");
    check(CloseHandle(out.write) != 0 && CloseHandle(err.write) != 0, "CloseHandle");

    ended result;
    if (created) {
        // The program writes less than a pipe holds, so reading its two
        // streams one after the other cannot stall it.
        result.out = drain(out.read);
        if (result.out.size() > output_bound) {
            result.too_much = true;
            check(TerminateProcess(process.hProcess, 1) != 0, "TerminateProcess");
        }
        // A file has no reader to stop the child, so its size is watched.
        while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
            LARGE_INTEGER size{};
            if (c.to == output::file && GetFileSizeEx(file, &size) != 0 &&
                static_cast<std::size_t>(size.QuadPart) > output_bound) {
                result.too_much = true;
                check(TerminateProcess(process.hProcess, 1) != 0, "TerminateProcess");
            }
        }
        result.err = drain(err.read);
        DWORD code = 0;
        check(GetExitCodeProcess(process.hProcess, &code) != 0, "GetExitCodeProcess");
        result.signal = signal_for(code);
        if (result.signal == 0) {
            result.status = static_cast<int>(code);
        }
        check(CloseHandle(process.hProcess) != 0 && CloseHandle(process.hThread) != 0, "CloseHandle");
    }
    result.unread = drain(in.read);
    check(CloseHandle(in.read) != 0 && CloseHandle(out.read) != 0 && CloseHandle(err.read) != 0,
          "CloseHandle");

    if (c.to == output::file) {
        check(SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0, "SetFilePointer");
        result.out = drain(file);
    }
    if (file != INVALID_HANDLE_VALUE) {
        check(CloseHandle(file) != 0, "CloseHandle");
    }
    if (!file_name.empty()) {
        check(DeleteFileA(file_name.c_str()) != 0, "DeleteFileA");
    }
    return result;
}
