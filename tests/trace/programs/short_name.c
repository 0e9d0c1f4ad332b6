/* A mistake: "Ada" needs 4 bytes with its \0, and the name's block has 3. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct person {
    char* name;
    int age;
};

int main(void) {
    struct person* p = malloc(sizeof *p);
    p->name = malloc(3);
    memcpy(p->name, "Ada", 3);
    p->age = 36;            /* trace: the age */
    printf("%d\n", p->age); /* trace: the printf */
    free(p->name);
    free(p);
    return 0;
}
