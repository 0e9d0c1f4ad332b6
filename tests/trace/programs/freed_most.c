/* A list of twenty nodes, each with a note, of which all but the last three are freed before those
   three change: what is left is still read as it changes, once most of the blocks have gone. */
#include <stdlib.h>
#include <string.h>

struct node {
    int val;
    char note[100];
    struct node* next;
};

int main(void) {
    struct node* head = NULL;
    for (int i = 0; i < 20; i++) {
        struct node* added = malloc(sizeof *added);
        if (added == NULL) {
            return 1;
        }
        added->val = i;
        strcpy(added->note, "new");
        added->next = head;
        head = added;
    }
    while (head->next->next->next != NULL) {
        struct node* rest = head->next;
        free(head);
        head = rest;
    }
    for (struct node* p = head; p != NULL; p = p->next) {
        p->val += 100; /* trace: a val raised */
        strcpy(p->note, "kept");
    }
    while (head != NULL) { /* trace: the three changed */
        struct node* rest = head->next;
        free(head);
        head = rest;
    }
    return 0;
}
