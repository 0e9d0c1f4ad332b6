// A mistake: the loop that deletes the list reads each node's next after
// deleting the node.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

int main() {
    Node* head = new Node{1, new Node{2, nullptr}};
    std::printf("%d %d\n", head->data, head->next->data);
    for (Node* p = head; p != nullptr; p = p->next) { // trace: the loop
        delete p;                                     // trace: the delete
    }
    return 0;
}
