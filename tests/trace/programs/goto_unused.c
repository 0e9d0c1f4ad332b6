/* A loop left by a goto, a label no jump reaches, and a local never used. */
#include <stdio.h>

int main(void) {
    int unused;
    int n = 3;
    while (1) {
        n--;
        if (n == 0)
            goto done;
    }
    printf("never\n");
unreached:
    n = 5;
done:
    printf("%d\n", n); /* trace: the printf */
    return 0;
}
