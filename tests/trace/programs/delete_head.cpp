// A mistake: delete_all frees only the head, and returns with the rest of
// the list hanging from freed memory; main then reads the freed head.
#include <cstdio>

struct Node {
    int data;
    Node* next;
};

void delete_all(Node* head) {
    Node* rest = head->next;
    delete head;
    std::printf("%d\n", rest->data);
} // trace: delete_all returns

int main() {
    Node* head = nullptr;
    for (int i = 0; i < 3; ++i) {
        head = new Node{i, head};
    }
    delete_all(head);
    Node* again = head->next; // trace: reads the freed head
    std::printf("%d\n", again->data);
    return 0;
}
