// A deque's bytes that no deque made, as its place on the stack may hold
// before it is made: all 0, then a start at 1, its end's map entry null.
#include <cstdlib>
#include <cstring>
#include <deque>

int main() {
    auto* made = static_cast<std::deque<int>*>(std::calloc(1, sizeof(std::deque<int>)));
    long start = 1;
    std::memcpy(reinterpret_cast<char*>(made) + 2 * sizeof start, &start, sizeof start); // trace: a start
    std::free(made);                                                                     // trace: then
    return 0;
}
