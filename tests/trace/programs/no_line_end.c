/* The last words with no line end: they stay in the C library's buffer
   until exit flushes it, after main has returned. */
#include <stdio.h>

int main(void) {
    printf("first\n");
    printf("last, no line end");
    return 0;
}
