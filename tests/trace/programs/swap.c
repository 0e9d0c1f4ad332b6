/* A learner's first pointers: a swap through the addresses of two locals, a global changed through its
 * address, and a string literal pointed at. */
#include <stdio.h>

int counter = 0;

void swap(int* a, int* b) {
    int t = *a; /* trace: the swap's first line */
    *a = *b;
    *b = t;
}

void bump(int* c) {
    *c += 1; /* trace: the bump */
}

int main(void) {
    int x = 1;
    int y = 2;
    const char* greeting = "hello";
    swap(&x, &y);
    bump(&counter);
    printf("%s %d %d %d\n", greeting, x, y, counter); /* trace: the printf */
    return 0;
}
