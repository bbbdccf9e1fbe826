// The fixed subject categories counted into wc10.vec, and the rule that finds a category's row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace av {

constexpr int kCategoryCount = 224;

// Row k (1-based) of the vector table holds kCategories[k - 1].
extern const std::array<const char*, kCategoryCount> kCategories;

// The row a category of the wc table is counted for, 0 when none. key is the category upper-cased
// and without trailing blanks; the row is the first of the list (in byte order) whose name begins
// with key, as a prefix search of the category index finds it: PSYCHOLOGY counts for PSYCHOLOGY,
// CHEMISTRY for CHEMISTRY, ANALYTICAL. A blank category counts for none.
int categoryRow(std::string_view key);

}  // namespace av
