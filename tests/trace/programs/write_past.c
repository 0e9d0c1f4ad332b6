/* A mistake: an array of three ints written at index 3. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int* scores = malloc(3 * sizeof *scores);
    if (scores == NULL) {
        return 1;
    }
    for (int i = 0; i <= 3; i++) {
        scores[i] = 10 * i; /* trace: the write */
    }
    printf("%d\n", scores[0]);
    free(scores);
    return 0;
}
