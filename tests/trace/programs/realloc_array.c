/* An array that grows: each realloc may move it, freeing the old block. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int count = 0;
    int capacity = 2;
    int* numbers = malloc(capacity * sizeof *numbers);
    if (numbers == NULL) {
        return 1;
    }
    for (int i = 1; i <= 3; i++) {
        if (count == capacity) {
            capacity *= 2;
            int* grown = realloc(numbers, capacity * sizeof *grown); /* trace: the realloc */
            if (grown == NULL) {
                free(numbers);
                return 1;
            }
            numbers = grown;
        }
        numbers[count] = i * i;
        count++;
    }
    printf("%d %d %d\n", numbers[0], numbers[1], numbers[2]); /* trace: the array grown */
    free(numbers);
    return 0;
}
