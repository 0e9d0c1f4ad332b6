/* The list of list.c, pushed onto twice, then freed. */
#include "list.h"
#include <stdio.h>

int main(int argc, char** argv) {
    struct node* list = NULL;
    list = push(list, 1);
    list = push(list, 2);
    printf("%d %d %d\n", list->value, list->next->value, argc);
    free_all(list); // trace: the free
    return 0;
}
