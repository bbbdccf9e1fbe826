// The fixed subject categories counted into wc10.vec, and the rule that finds a category's row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace av {

constexpr int kCategoryCount = 224;

// Row k (1-based) of the vector table holds kCategories[k - 1].
extern const std::array<const char*, kCategoryCount> kCategories;

// The row that a category of the wc table (its stored text) is counted for, 0 when none. The key is
// the text upper-cased without trailing blanks; the row is the first of the list (in byte order)
// whose name begins with the key, as a prefix search of the category index finds it: Psychology
// counts for PSYCHOLOGY, Chemistry for CHEMISTRY, ANALYTICAL. A blank category counts for none.
int categoryRow(std::string_view category);

}  // namespace av
