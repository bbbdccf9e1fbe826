// Byte counts as a person reads them: decimal units (1 KB = 1,000 bytes, 1 GB = 10^9 bytes) with
// one decimal, as disk sizes are usually given.
#pragma once

#include <cstdint>
#include <string>

namespace av {

// "0 bytes", "512 bytes", "12.3 KB", "2.7 GB".
std::string sizeText(int64_t bytes);
// A part of a whole in the whole's unit with the share in whole percent, rounded down:
// "1.2 of 2.7 GB (44%)". A whole of 0 or less gives sizeText(done).
std::string sizeOfText(int64_t done, int64_t total);

}  // namespace av
