/* A mistake: the loop's condition never changes, so its one line runs for ever. */
#include <stdio.h>

int main(void) {
    int i = 0;
    printf("waiting\n");
    while (i < 10) { /* trace: the loop */
    }
    return 0;
}
