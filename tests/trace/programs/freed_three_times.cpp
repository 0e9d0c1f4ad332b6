// A mistake: the loop that deletes the list reads each node's next after
// deleting it, from one line, three times: memcheck reports it once and
// counts the other two.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

int main() {
    Node* head = new Node{1, new Node{2, new Node{3, nullptr}}};
    std::printf("%d\n", head->next->next->data);
    Node* p = head;
    while (p != nullptr) {
        delete p;    // trace: the delete
        p = p->next; // trace: the read
    }
    return 0;
}
