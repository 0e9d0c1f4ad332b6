// A std::vector that grows, and a std::string long enough to need the heap.
#include <cstdio>
#include <string>
#include <vector>

int main() {
    std::vector<int> squares;
    for (int i = 1; i <= 3; ++i) {
        squares.push_back(i * i);
    }
    std::string title = "squares of the first numbers";
    std::printf("%s: %d %d %d\n", title.c_str(), squares[0], squares[1], squares[2]); // trace: the printf
    return 0;
}
