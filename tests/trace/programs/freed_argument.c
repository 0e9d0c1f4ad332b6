/* A mistake: peek, whose argument is named as main's list is, reads the node main freed. */
#include <stdio.h>
#include <stdlib.h>

struct node {
    int value;
    struct node* next;
};

struct node* push(struct node* head, int value) {
    struct node* n = malloc(sizeof *n);
    n->value = value;
    n->next = head;
    return n;
}

int peek(struct node* head) {
    return head->value; /* trace: the peek */
}

int main(void) {
    struct node* head = push(NULL, 1);
    head = push(head, 2);
    struct node* old = head;
    head = head->next;
    free(old); /* trace: the free */
    printf("%d\n", peek(old));
    free(head);
    return 0;
}
