// A mistake: a node made with new is given back with free.
#include <cstdlib>

struct Node {
    int data;
    Node* next;
};

int main() {
    Node* n = new Node{1, nullptr};
    std::free(n); // trace: the free
    return 0;
}
