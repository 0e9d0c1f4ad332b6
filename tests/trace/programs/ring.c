/* A mistake: the last node points back at the first, so the walk never ends. */
#include <stdio.h>

struct node {
    int val;
    struct node* next;
};

int main(void) {
    struct node c = {3, NULL};
    struct node b = {2, &c};
    struct node a = {1, &b};
    c.next = &a;
    for (struct node* p = &a; p != NULL; p = p->next) {
        printf("%d\n", p->val);
    }
    return 0;
}
