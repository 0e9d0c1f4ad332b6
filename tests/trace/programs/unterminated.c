/* A mistake: "Ada" needs 4 chars with its \0, and name has 3, so printf reads on past it. */
#include <stdio.h>

int main(void) {
    char name[3] = "Ada";
    char other[4] = "Bob";
    printf("%s and %s\n", name, other); /* trace: the printf */
    return 0;
}
