// A learner's mistake, for the tracer's tests: the cells taken for an array,
// as if create had made two side by side. The second "cell" is past the end
// of the first one's block.
#include "list/cell.hpp"

int main() {
    // As in list_demo, the head outlives main, so that the list it holds is
    // not lost when main returns: only the mistake shows.
    static cell* head = nullptr;
    head = create();
    if (head == nullptr) {
        return 1;
    }
    head->value = 37;
    cell* second = head + 1; // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic): the mistake
    second->value = 4;       // 4 bytes past the end of head's block
    return head->value == 37 ? 0 : 1;
}
