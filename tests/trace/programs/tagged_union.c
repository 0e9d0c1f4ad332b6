/* A mistake: a tagged union read through the member its tag names, where the line that set it wrote the
 * other. */
#include <stdio.h>

enum kind { CIRCLE, RECT };

struct shape {
    enum kind kind;
    union {
        struct {
            double r;
        } circle;
        struct {
            double w, h;
        } rect;
    } u;
};

double area(const struct shape* s) {
    if (s->kind == CIRCLE)
        return 3.14159 * s->u.circle.r * s->u.circle.r;
    return s->u.rect.w * s->u.rect.h; /* trace: the rectangle's area */
}

int main(void) {
    struct shape shapes[2]; /* trace: the shapes */
    shapes[0].kind = CIRCLE;
    shapes[0].u.circle.r = 1.0;
    shapes[1].kind = RECT;
    shapes[1].u.circle.r = 2.0; /* the wrong member: h is never set */
    for (int i = 0; i < 2; i++) {
        int a = (int)area(&shapes[i]); /* trace: the area */
        if (a > 4)                     /* trace: the test */
            printf("shape %d is big\n", i);
    }
    return 0;
}
