// A binary search tree: each value goes left when smaller, right otherwise.
#include <cstdio>

// Inserts four keys by recursion, prints each by its path, and frees the tree.
struct Tree {
    int key;
    Tree* left;
    Tree* right;
};

Tree* insert(Tree* root, int key) {
    if (root == nullptr) {
        return new Tree{key, nullptr, nullptr};
    }
    if (key < root->key) {
        // Storing the result back is what links a new node in; an existing child just returns
        // itself.
        root->left = insert(root->left, key);
    } else {
        root->right = insert(root->right, key);
    }
    return root;
}

void destroy(Tree* root) {
    if (root != nullptr) {
        // Children go first: root's links may not be read after the delete.
        destroy(root->left);
        destroy(root->right);
        delete root;
    }
}

int main() {
    Tree* root = nullptr;
    const int keys[] = {5, 3, 8, 1};
    for (int key : keys) {
        root = insert(root, key);
    }
    std::printf("%d %d %d %d\n", root->key, root->left->key, root->right->key, root->left->left->key);
    destroy(root); // trace: the tree whole
    return 0;
}
