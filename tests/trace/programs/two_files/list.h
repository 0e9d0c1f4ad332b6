/* The steps of a list, in list.c. */
#ifndef LIST_H
#define LIST_H
struct node {
    int value;
    struct node* next;
};
struct node* push(struct node* head, int value);
void free_all(struct node* head);
#endif
