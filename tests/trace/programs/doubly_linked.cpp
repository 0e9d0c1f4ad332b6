// A doubly linked list: each node knows the one before it and the one after.
#include <cstdio>

struct Link {
    int value;
    Link* prev;
    Link* next;
};

int main() {
    Link a{1, nullptr, nullptr};
    Link b{2, nullptr, nullptr};
    Link c{3, nullptr, nullptr};
    a.next = &b;
    b.prev = &a;
    b.next = &c;
    c.prev = &b;
    for (Link* p = &c; p != nullptr; p = p->prev) { // trace: the three linked
        std::printf("%d\n", p->value);
    }
    return 0;
}
