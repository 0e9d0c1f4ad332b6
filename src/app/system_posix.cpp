// The writer's system calls on POSIX systems.
#include "app/system.hpp"

#include <unistd.h>

std::ptrdiff_t write_to(int fd, const char* data, std::size_t size) {
    return write(fd, data, size);
}

int close_descriptor(int fd) {
    // Not retried on EINTR: Linux releases the descriptor even then, and a
    // second close could close one that another thread has just opened.
    return close(fd);
}
