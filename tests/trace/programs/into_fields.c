/* Pointers into a field of a struct and into an element of a 2-D array, and a local of a typedef'd
 * anonymous struct. */
#include <stdio.h>

typedef struct {
    int x;
    int y;
} point;

struct rect {
    point corner;
    int w, h;
};

int main(void) {
    point origin = {0, 0};
    struct rect r = {{1, 2}, 3, 4};
    int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    int* py = &r.corner.y;
    int* p = &grid[1][2];
    *py = 7;
    *p = 9; /* trace: the pointers set */
    printf("%d %d %d\n", origin.x, r.corner.y, grid[1][2]);
    return 0;
}
