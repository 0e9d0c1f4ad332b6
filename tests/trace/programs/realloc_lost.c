/* A mistake: realloc's result is thrown away, so its new block is lost and
   the old one, freed by realloc, is read after. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int* scores = malloc(2 * sizeof *scores);
    if (scores == NULL) {
        return 1;
    }
    scores[0] = 7;
    scores[1] = 9;
    realloc(scores, 4 * sizeof *scores); /* trace: the realloc thrown away */
    printf("%d\n", scores[1]);
    return 0;
}
