/* A mistake: the same node is freed twice. */
#include <stdlib.h>

struct node {
    int val;
    struct node* next;
};

int main(void) {
    struct node* n = malloc(sizeof *n);
    if (n == NULL) {
        return 1;
    }
    n->val = 7;
    n->next = NULL;
    free(n); /* trace: the first free */
    free(n); /* trace: the second free */
    return 0;
}
