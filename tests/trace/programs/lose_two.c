/* A mistake: a function makes two nodes and returns without giving them to
   anyone; they are lost as it returns. */
#include <stdio.h>
#include <stdlib.h>

struct node {
    int value;
    struct node* next;
};

static int pair(int first) {
    struct node* a = malloc(sizeof *a);
    struct node* b = malloc(sizeof *b);
    if (a == NULL || b == NULL) {
        return -1;
    }
    a->value = first;
    a->next = b;
    b->value = first + 1;
    b->next = NULL;
    return a->value + b->value;
} /* trace: pair returns */

int main(void) {
    int sum = pair(3);
    printf("%d\n", sum);
    return 0;
}
