/* A mistake: a node's block made the size of a pointer to a node, too short for the node. */
#include <stdlib.h>

struct node {
    int value;
    struct node* next;
};

int main(void) {
    struct node* c = malloc(sizeof(struct node*)); /* trace: the malloc */
    c->value = 1;
    c->next = NULL; /* trace: the write past */
    free(c);
    return 0;
}
