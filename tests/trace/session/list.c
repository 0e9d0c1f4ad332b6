// A learner's list in C: three nodes made with malloc, each pushed in front,
// then the last one's next turned back to the first, which makes a ring.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct node {
    int val;
    struct node* next;
};

// A node holding val, in front of next; the program ends when the heap has none.
struct node* push(struct node* next, int val) {
    struct node* made = malloc(sizeof *made); // trace: the malloc
    if (made == NULL) {                       // trace: the check
        exit(1);
    }
    made->next = next; // trace: the first store
    made->val = val;
    return made;
}

int main(void) {
    struct node* head = NULL;
    int count;
    char shape[8];
    head = push(head, 3); // trace: the first push
    head = push(head, 2);
    head = push(head, 1);
    count = 3;
    strcpy(shape, "ring");
    head->next->next->next = head; // trace: the ring closed
    printf("%d nodes in a %s\n", count, shape);
    return 0;
}
