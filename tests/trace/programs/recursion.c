/* A mistake: a count down by twos from an odd number never meets 0. */
#include <stdio.h>

int count_down(int n) {
    if (n == 0) {
        return 0;
    }
    return 1 + count_down(n - 2);
}

int main(void) {
    printf("%d\n", count_down(5));
    return 0;
}
