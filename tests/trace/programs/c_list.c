/* A list in C, made with malloc and freed with free. */
#include <stdio.h>
#include <stdlib.h>

/* Pushes 2 and then 1 in front of an empty list, so the walk prints 1 first, then frees the nodes
   from the head. */
struct node {
    int val;
    struct node* next;
};

static struct node* push(struct node* head, int val) {
    struct node* added = malloc(sizeof *added);
    if (added == NULL) {
        exit(1);
    }
    added->val = val;
    added->next = head;
    return added;
}

int main(void) {
    struct node* head = NULL;
    head = push(head, 2);
    head = push(head, 1);
    for (struct node* p = head; p != NULL; p = p->next) { /* trace: the walk */
        printf("%d ", p->val);
    }
    printf("\n");
    while (head != NULL) {
        struct node* rest = head->next;
        free(head);
        head = rest;
    }
    return 0;
}
