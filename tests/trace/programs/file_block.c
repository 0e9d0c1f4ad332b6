/* A FILE that fopen makes: its block holds the FILE and the C library's own data past it. */
#include <stdio.h>

int main(void) {
    FILE* out = fopen("/dev/null", "w");
    if (out == NULL)
        return 1;
    fprintf(out, "hello\n"); /* trace: the fprintf */
    fclose(out);
    return 0;
}
