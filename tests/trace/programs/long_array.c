/* A long array on the heap, set one element at a time past its first 1,000. */
#include <stdio.h>
#include <stdlib.h>

enum { COUNT = 5000 };

int main(void) {
    int* numbers = calloc(COUNT, sizeof *numbers);
    if (numbers == NULL)
        return 1;
    numbers[1200] = 7;                                    /* trace: past the first 1,000 */
    numbers[COUNT - 1] = 9;                               /* trace: the last */
    printf("%d %d\n", numbers[1200], numbers[COUNT - 1]); /* trace: both set */
    free(numbers);
    return 0;
}
