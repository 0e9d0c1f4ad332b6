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

// The values met following next from head, stopping after ten cells, so that
// a list that loops back shows as a wrong list rather than a test that hangs.
std::vector<std::int32_t> followed(const cell* head) {
    std::vector<std::int32_t> seen;
    for (const cell* at = head; at != nullptr && seen.size() < 10; at = at->next) {
        seen.push_back(at->value);
    }
    return seen;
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
    std::vector<std::int32_t> expected;
};

TEST(insert_after, places_the_cell_directly_after_the_one_named) {
    for (const insertion& c : std::vector<insertion>{
             {{37, 27}, 0, {37, 4, 27}}, // after the head
             {{37, 27}, 1, {37, 27, 4}}, // after the last: the new cell is last
             {{37}, 0, {37, 4}},         // after the only cell
         }) {
        std::vector<cell> cells = linked(c.before);
        cell added{.value = 4, .next = &cells.front()}; // a stale next, to be overwritten
        insert_after(&cells[c.after], &added);

        // The values in order, and then the end: every expected list is
        // shorter than ten, so a match means followed stopped at an empty next.
        EXPECT_EQ(followed(&cells.front()), c.expected) << "inserting after cell " << c.after;
    }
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
