// A learner's binary search tree in C++: nodes made with new, each key placed
// to the left of a greater one and to the right of a lesser one.
#include <iostream>
#include <string>

struct Tree {
    int key;
    std::string name;
    Tree* left = nullptr;
    Tree* right = nullptr;
};

// The tree with key placed in it; root is the tree so far, nullptr when empty.
Tree* insert(Tree* root, int key, const std::string& name) {
    if (root == nullptr) {          // trace: the empty root
        return new Tree{key, name}; // trace: the new node
    }
    if (key < root->key) {
        root->left = insert(root->left, key, name);
    } else {
        root->right = insert(root->right, key, name);
    }
    return root;
} // trace: the end of insert

int main() {
    Tree* root = nullptr;
    root = insert(root, 8, "eight"); // trace: the first insert
    root = insert(root, 4, "four");
    root = insert(root, 12, "twelve");
    root = insert(root, 2, "two");
    root = insert(root, 6, "six");
    std::cout << root->left->left->name << " is the least\n"; // trace: the tree built
    return 0;
}
