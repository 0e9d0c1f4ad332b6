// A method and a lambda, each with a local object on its stack.
#include <cstdio>

struct Pair {
    int first;
    int second;
};

struct Counter {
    int count;
    int add(int by) {
        Pair step{count, by};
        count = step.first + step.second;
        return count;
    }
};

int main() {
    Counter counter{0};
    counter.add(2);
    auto twice = [](int value) {
        Pair both{value, value};
        return both.first + both.second;
    };
    std::printf("%d %d\n", counter.count, twice(3));
    return 0;
}
