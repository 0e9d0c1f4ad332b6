// A mistake: the list is empty, and its first node is read all the same.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

int main() {
    Node* head = nullptr;
    std::printf("%d\n", head->data); // trace: the read through head
    return 0;
}
