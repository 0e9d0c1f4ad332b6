// A mistake: a list of three nodes that is never freed; when head goes, the
// whole list is lost.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

void build() {
    Node* head = nullptr;
    for (int i = 0; i < 3; ++i) {
        head = new Node{i, head};
    }
    std::printf("%d\n", head->data);
}

int main() {
    build();
    return 0;
}
