/* A mistake: a local never set, given to a function whose result is then tested. */
#include <stdio.h>

int twice(int v) {
    return v * 2; /* trace: the doubling */
}

int main(void) {
    int n;            /* trace: the declaration */
    int m = twice(n); /* trace: the call */
    if (m > 0)        /* trace: the test */
        printf("positive\n");
    return 0;
}
