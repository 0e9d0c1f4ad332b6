/* Opens a file: the first descriptor it gets is the lowest a shell leaves free. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
    int fd = open("/dev/null", O_RDONLY);
    printf("%d\n", fd);
    close(fd);
    return 0;
}
