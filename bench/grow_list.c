/* The trace's benchmark: a list of N nodes (N the first argument) grown one
   node at a time, walked, and freed, so that the steps and the live objects
   grow with N. */
#include <stdio.h>
#include <stdlib.h>

struct node {
    int val;
    struct node* next;
};

int main(int argc, char** argv) {
    int count = argc > 1 ? atoi(argv[1]) : 10;
    struct node* head = NULL;
    for (int i = 0; i < count; i++) {
        struct node* added = malloc(sizeof *added);
        if (added == NULL) {
            return 1;
        }
        added->val = i;
        added->next = head;
        head = added;
    }
    long sum = 0;
    for (struct node* p = head; p != NULL; p = p->next) {
        sum += p->val;
    }
    while (head != NULL) {
        struct node* rest = head->next;
        free(head);
        head = rest;
    }
    printf("%ld\n", sum);
    return 0;
}
