/* A list grown through a pointer to the caller's pointer: the textbook append, walking by the address of
 * each next field. */
#include <stdlib.h>

struct node {
    int value;
    struct node* next;
};

void append(struct node** head, int v) {
    while (*head != NULL)
        head = &(*head)->next; /* trace: the walk */
    struct node* n = malloc(sizeof *n);
    n->value = v;
    n->next = NULL;
    *head = n; /* trace: the link */
}

int main(void) {
    struct node* list = NULL;
    append(&list, 1);
    append(&list, 2);
    append(&list, 3);
    while (list != NULL) {
        struct node* next = list->next;
        free(list);
        list = next;
    }
    return 0;
}
