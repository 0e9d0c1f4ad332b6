/* A mistake: a cell's block made the size of a pointer to a cell, too short for the cell. */
#include <stdlib.h>

struct cell {
    int value;
    struct cell* next;
};

int main(void) {
    struct cell* c = malloc(sizeof(struct cell*)); /* trace: the malloc */
    c->value = 1;
    c->next = NULL; /* trace: the write past */
    free(c);
    return 0;
}
