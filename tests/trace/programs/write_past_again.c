/* A mistake made again: a loop writes an array of three ints at 3, 4 and
   5, the same line each time, which memcheck reports once and counts. */
#include <stdlib.h>

int main(void) {
    int* scores = malloc(3 * sizeof *scores);
    if (scores == NULL) {
        return 1;
    }
    for (int i = 0; i < 6; i++) {
        scores[i] = i; /* trace: the write */
    }
    free(scores);
    return 0;
}
