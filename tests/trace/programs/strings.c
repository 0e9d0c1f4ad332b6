/* Strings: a char array inside a struct, a pointer to a literal, a copy. */
#include <stdio.h>
#include <string.h>

struct person {
    char name[16];
    int age;
};

int main(void) {
    const char* greeting = "hello";
    struct person ann;
    strcpy(ann.name, "Ann");
    ann.age = 31;
    printf("%s, %s (%d)\n", greeting, ann.name, ann.age); /* trace: the printf */
    return 0;
}
