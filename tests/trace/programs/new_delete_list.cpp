// A list made with new and freed with delete, as a textbook writes it.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

int main() {
    Node* head = nullptr;
    for (int i = 3; i >= 1; --i) {
        Node* added = new Node;
        added->data = i * 10;
        added->next = head;
        head = added;
    }
    for (Node* p = head; p != nullptr; p = p->next) { // trace: the walk
        std::printf("%d\n", p->data);
    }
    while (head != nullptr) {
        Node* rest = head->next;
        delete head;
        head = rest;
    }
    return 0;
}
