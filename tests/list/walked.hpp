// A list's values as tests compare them: through the program's walk, or
// followed with a check for a list that loops back.
#pragma once

#include "list/cell.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The values the program's walk visits, in order. Only for a list known to
// end: on one that loops back the walk never returns.
inline std::vector<std::int32_t> walked(const cell* head) {
    std::vector<std::int32_t> seen;
    walk(head, [&](std::int32_t value) { seen.push_back(value); });
    return seen;
}

// The values met following next from head, as "37, 4, 27". A list that loops
// back ends in a note that says where, such as "37, 4 (the list loops back to
// its cell 2 after 2 cells)", so that the mistake fails a test at once and by
// its name rather than hanging it.
inline std::string listed(const cell* head) {
    std::vector<const cell*> met;
    std::string text;
    for (const cell* at = head; at != nullptr; at = at->next) {
        if (const auto again = std::find(met.begin(), met.end(), at); again != met.end()) {
            return text + " (the list loops back to its cell " + std::to_string(again - met.begin() + 1) +
                   " after " + std::to_string(met.size()) + (met.size() == 1 ? " cell)" : " cells)");
        }
        text += (met.empty() ? "" : ", ") + std::to_string(at->value);
        met.push_back(at);
    }
    return met.empty() ? "(no cell)" : text;
}
