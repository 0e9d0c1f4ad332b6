// Tests of the list steps: creating a cell, inserting after one, walking.
#include "list/cell.hpp"
#include "list/walked.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// A list in automatic storage: the cells hold values, in order, and are linked.
std::vector<cell> linked(const std::vector<std::int32_t>& values) {
    std::vector<cell> cells(values.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].value = values[i];
        cells[i].next = i + 1 < cells.size() ? &cells[i + 1] : nullptr;
    }
    return cells;
}

TEST(create, gives_cells_with_an_empty_next) {
    // Under AddressSanitizer fresh heap memory is filled with garbage, so a
    // next left uninitialised shows here.
    for (int i = 0; i < 3; ++i) {
        cell* made = create();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->next, nullptr);
        std::free(made); // NOLINT(cppcoreguidelines-no-malloc)
    }
}

struct insertion {
    std::vector<std::int32_t> before;
    std::size_t after; // the index of the cell to insert after
    const char* expected;
};

TEST(insert_after, places_the_cell_directly_after_the_one_named) {
    for (const insertion& c : std::vector<insertion>{
             {{37, 27}, 0, "37, 4, 27"}, // after the head
             {{37, 27}, 1, "37, 27, 4"}, // after the last: the new cell is last
             {{37}, 0, "37, 4"},         // after the only cell
         }) {
        std::vector<cell> cells = linked(c.before);
        cell added{.value = 4, .next = &cells.front()}; // a stale next, to be overwritten
        insert_after(&cells[c.after], &added);

        // The values in order, and then the end: listed stops only at an
        // empty next, and names a loop where one is.
        EXPECT_EQ(listed(&cells.front()), c.expected) << "inserting after cell " << c.after;
    }
}

TEST(listed, names_a_list_that_loops_back) {
    std::vector<cell> cells = linked({37, 4, 27});
    cells[2].next = &cells[1];
    EXPECT_EQ(listed(&cells.front()), "37, 4, 27 (the list loops back to its cell 2 after 3 cells)");
    cells.front().next = &cells.front();
    EXPECT_EQ(listed(&cells.front()), "37 (the list loops back to its cell 1 after 1 cell)");
}

TEST(walk, visits_every_value_once_in_order_and_stops_at_the_last_cell) {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    for (const std::vector<std::int32_t>& values : std::vector<std::vector<std::int32_t>>{
             {37},
             {37, 4, 27},
             {lowest, 0, -1, highest},
         }) {
        const std::vector<cell> cells = linked(values);
        EXPECT_EQ(walked(&cells.front()), values);
    }
}

} // namespace
