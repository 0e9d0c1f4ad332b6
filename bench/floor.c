/* The floor for list_demo: the same nine writes of the same bytes and the same
   three allocations, with nothing else around them. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct cell {
    int value;
    struct cell* next;
};

static int put(const char* text) {
    const size_t size = strlen(text);
    return write(STDOUT_FILENO, text, size) == (ssize_t)size;
}

/* The list's head, kept to the end as list_demo keeps its own. Without it
   Clang sees that the cells are never read and leaves out their allocations,
   which would put the floor below what the same work costs. */
struct cell* head;

int main(void) {
    if (!put("The program starts here.\n") ||
        !put("This program makes a linked list of 37 and 27 the inserts a 4 between them.\n")) {
        return 1;
    }
    head = malloc(sizeof *head);
    struct cell* last = malloc(sizeof *last);
    struct cell* added = malloc(sizeof *added);
    if (head == NULL || last == NULL || added == NULL) {
        return 1;
    }
    head->value = 37;
    last->value = 27;
    last->next = NULL;
    head->next = last;
    added->value = 4;
    added->next = head->next;
    head->next = added;

    if (!put("\n") || !put("         37") || !put("          4") || !put("         27") || !put("\n\n") ||
        !put("This Program has ended normally.") || !put("\n")) {
        return 1;
    }
    return close(STDOUT_FILENO) != 0;
}
