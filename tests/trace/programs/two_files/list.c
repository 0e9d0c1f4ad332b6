/* A list whose steps live in a file of their own, with its header. */
#include "list.h"
#include <stdlib.h>

struct node* push(struct node* head, int value) {
    struct node* made = malloc(sizeof *made);
    made->value = value;
    made->next = head;
    return made;
}

void free_all(struct node* head) {
    while (head != NULL) {
        struct node* next = head->next;
        free(head); // trace: a free
        head = next;
    }
}
