/* Reads numbers from standard input until it ends, and adds them up. */
#include <stdio.h>

int main(void) {
    int total = 0;
    int number;
    while (scanf("%d", &number) == 1) {
        total += number;
    }
    printf("total %d\n", total);
    return 0;
}
