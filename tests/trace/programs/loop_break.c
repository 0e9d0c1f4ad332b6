/* A number's digits kept in a loop that a break leaves when the array is
   full, then printed up to the first 0 by a loop that another break leaves:
   the first loop ends at its condition, never at its break. */
#include <stdio.h>

#define MOST 8

int main(void) {
    int digits[MOST];
    int n = 0;
    int x = 407;
    while (x) { // trace: the first loop
        digits[n++] = x % 10;
        if (n >= MOST)
            break; // trace: the first break
        x = x / 10;
    }
    for (int i = 0; i < n; i++) { // trace: the second loop
        if (digits[i] == 0)
            break;
        printf("%d\n", digits[i]);
    }
    return 0;
}
