/* A mistake: the last node's next is never set, and the walk follows it. */
#include <stdio.h>
#include <stdlib.h>

struct node {
    int val;
    struct node* next;
};

int main(void) {
    struct node* first = malloc(sizeof *first);
    struct node* second = malloc(sizeof *second);
    if (first == NULL || second == NULL) {
        return 1;
    }
    first->val = 1;
    first->next = second;
    second->val = 2;
    for (struct node* p = first; p != NULL; p = p->next) { /* trace: the walk */
        printf("%d\n", p->val);
    }
    free(second);
    free(first);
    return 0;
}
