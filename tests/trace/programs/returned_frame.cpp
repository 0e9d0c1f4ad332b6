// A mistake: a node that is a local of the function that links it in. Once
// append returns, the list's second node is stack memory no frame holds.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

void append(Node* last, int data) {
    Node added{data, nullptr};
    last->next = &added;
}

int main() {
    Node* head = new Node{37, nullptr};
    append(head, 4);
    std::printf("%d\n", head->next->data); // trace: the read through head
    delete head;
    return 0;
}
