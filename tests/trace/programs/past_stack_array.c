/* A mistake: the loop adds one element past the end of an array. */
#include <stdio.h>

int main(void) {
    int more[5] = {1, 2, 3, 4, 5};
    int sum = 0;
    for (int i = 0; i <= 5; i++) {
        sum += more[i]; /* trace: the sum */
    }
    if (sum > 15) { /* trace: the test of the sum */
        printf("more than 15\n");
    }
    return 0;
}
