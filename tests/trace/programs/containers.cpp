// The C++ library's containers, each holding a few values, to be drawn as
// the data they hold: nodes with values, never the library's bookkeeping.
#include <cstdio>
#include <deque>
#include <forward_list>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct Point {
    int x;
    int y;
};

int main() {
    std::list<int> numbers = {1, 2, 3};
    std::list<int> none_yet;
    std::forward_list<int> ahead = {7, 8};
    std::map<std::string, int> counts;
    counts["apple"] = 3;
    counts["pear"] = 5;
    counts["fig"] = 1;
    std::set<int> seen;
    for (int value : {5, 2, 9, 4}) {
        seen.insert(value);
    }
    std::unordered_map<int, int> squares = {{2, 4}, {3, 9}, {15, 225}};
    std::pair<int, double> half = {1, 0.5};
    std::optional<int> maybe = 4;
    std::optional<int> nothing;
    std::list<Point> points = {{1, 2}, {3, 4}};
    std::istringstream words("12 34");
    std::deque<int> queue = {1, 2, 3};
    queue.push_front(0);
    // A block holds 64 points: 130 fill two and begin a third, and the pop
    // leaves the first block's [0] behind, no longer the deque's.
    std::deque<Point> path;
    for (int x = 0; x < 130; x++) {
        path.push_back({x, x * x});
    }
    path.pop_front();
    // A graph's edges, a list for each of its three points.
    std::vector<std::list<int>> edges(3);
    edges[0].push_back(1);
    edges[2].push_back(0);
    std::optional<Point> corner = Point{3, 4};
    std::optional<int> halves[2] = {5, std::nullopt};
    auto found = seen.find(9);
    std::printf("%zu %d %d %d %d %d\n", numbers.size(), counts["pear"], *found, half.first,
                *maybe + static_cast<int>(nothing.has_value()), points.front().y);
    int first = 0; // trace: all made
    words >> first;
    // A forward list's node keeps its next before its value: the first
    // node's made to point at itself, then past reach, then mended.
    void** link = reinterpret_cast<void**>(&ahead.front()) - 1;
    void* kept = *link;
    *link = static_cast<void*>(link);
    *link = reinterpret_cast<void*>(16); // trace: a loop
    *link = kept;                        // trace: past reach
    std::printf("%d %zu %zu %zu %zu %zu %d %d\n", first, none_yet.size(), squares.size(), queue.size(),
                path.size(), edges[0].size(), corner->y, halves[0].value_or(0) + halves[1].value_or(0));
    return 0; // trace: mended
}
