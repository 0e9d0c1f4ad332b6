/* A mistake: realloc frees the block of two scores, its result thrown away, and the scores are read after. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int* scores = malloc(2 * sizeof(int));
    scores[0] = 90;
    scores[1] = 75;
    realloc(scores, 4 * sizeof(int));                      /* trace: the realloc */
    printf("%d %d %d\n", scores[0], scores[1], scores[2]); /* trace: the printf */
    return 0;
}
