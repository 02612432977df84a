#pragma once

#include <array>
#include <string_view>

namespace palette {

// The colours handed to categories that have none of their own. A 1-based number n (a category id, a sort order)
// picks entry (n - 1) % 18, a count picks entry count % 18. Migration 10 spells the same list out in SQL, so the
// two must change together. The page's generated command types carry the list (`make command-types`), and its
// planner offers the first ten.
inline constexpr std::array<std::string_view, 18> CATEGORY_PALETTE = {
    "#4f6849",
    "#c4452d",
    "#e0a52a",
    "#274b8a",
    "#7c5e3c",
    "#8b6f8e",
    "#3a8a7c",
    "#c47a2d",
    "#6b7b8d",
    "#2b2118",
    "#d4726a",
    "#7ba37e",
    "#c8a55a",
    "#6b8cae",
    "#a07eae",
    "#5b9ea6",
    "#c77d9e",
    "#8b8b6e",
};

}
