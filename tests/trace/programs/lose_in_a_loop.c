/* A mistake: each turn of the loop makes a block and drops the one before;
   only the last is freed. */
#include <stdlib.h>

int main(void) {
    int* p = NULL;
    for (int i = 0; i < 5; i++) {
        p = malloc(4 * sizeof *p); /* trace: the malloc */
        p[0] = i;
    }
    free(p);
    return 0;
}
