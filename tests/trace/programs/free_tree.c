/* A small tree freed by a function that returns early at an empty subtree:
   after free(t), the function goes to its closing brace, not to its return. */
#include <stdlib.h>

struct tree {
    int value;
    struct tree* left;
    struct tree* right;
};

struct tree* leaf(int value) {
    struct tree* t = malloc(sizeof *t);
    t->value = value;
    t->left = NULL;
    t->right = NULL;
    return t;
}

void free_tree(struct tree* t) {
    if (t == NULL) {
        return; // trace: the early return
    }
    free_tree(t->left);
    free_tree(t->right);
    free(t); // trace: the free
} // trace: the closing brace

int main(void) {
    struct tree* root = leaf(2);
    root->left = leaf(1);
    free_tree(root);
    return 0;
}
