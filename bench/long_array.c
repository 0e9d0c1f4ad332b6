/* The trace's benchmark of a long array: 5,000 ints on the heap, one element
   set at each turn of a loop, most of them past the first 1,000. */
#include <stdio.h>
#include <stdlib.h>

enum { COUNT = 5000, SETS = 200 };

int main(void) {
    int* numbers = calloc(COUNT, sizeof *numbers);
    if (numbers == NULL) {
        return 1;
    }
    for (int i = 0; i < SETS; i++) {
        numbers[(i * 37 + 1000) % COUNT] = i;
    }
    printf("%d\n", numbers[COUNT - 1]);
    free(numbers);
    return 0;
}
