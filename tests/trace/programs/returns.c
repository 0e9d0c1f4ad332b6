/* Values returned: by a function on one line, and by one with a return in each branch. */
#include <stdio.h>

/* A function on one line is what this traces. */
/* clang-format off */
static int twice(int x) { return 2 * x; } /* trace: twice */
/* clang-format on */

static int sign(int x) {
    if (x < 0)
        return -1;
    if (x == 0)
        return 0;
    return 1;
} /* trace: the end of sign */

int main(void) {
    int d = twice(3); /* trace: the call of twice */
    int s = sign(d) + sign(-d) + sign(0);
    printf("%d %d\n", d, s);
    return 0;
}
