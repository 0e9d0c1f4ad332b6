/* Compiles with two warnings: a variable never used, and a test always true. */
#include <stdio.h>

int main(void) {
    int unused; // trace: the unused
    unsigned count = 3;
    if (count >= 0) { // trace: the test
        printf("%u\n", count);
    }
    return 0;
}
