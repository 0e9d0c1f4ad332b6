// The values a walk visits, in order, for tests to compare with a list.
#pragma once

#include "list/cell.hpp"

#include <cstdint>
#include <vector>

inline std::vector<std::int32_t> walked(const cell* head) {
    std::vector<std::int32_t> seen;
    walk(head, [&](std::int32_t value) { seen.push_back(value); });
    return seen;
}
