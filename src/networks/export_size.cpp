/*
 * Estimates the disk space a matrix export takes and finds the lowest citation threshold whose
 * export fits. Frequencies gathered in CitationCounts give the number of columns left above a
 * threshold; that number drives the byte estimate, which is compared with free plus reclaimed
 * space. All frequencies must be added before a threshold is searched.
 */
#include "networks/export_size.h"

#include <algorithm>
#include <string>

#include "tablestore/sizes.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

constexpr int64_t kLabelLineBytes = 254 + 24;  // "   v<j> '<cr text>' /" and its CR LF
constexpr int64_t kIndexEntryBytes = 40;       // nr3.ntx per cr row, pages not full included
constexpr int64_t kFixedMargin = int64_t{8} << 20;

}  // namespace

void CitationCounts::add(int64_t freq) {
  // Frequencies beyond kHighestThreshold share the last bin, so keptAbove cannot tell them apart;
  // highest_ keeps the true maximum.
  ++bins_[static_cast<size_t>(std::clamp<int64_t>(freq, 0, kHighestThreshold + 1))];
  highest_ = std::max(highest_, freq);
}

// Strictly above: for frequencies 0, 1, 3, 3 a threshold of 1 keeps 2.
int64_t CitationCounts::keptAbove(int64_t threshold) const {
  int64_t kept = 0;
  const int64_t first = std::clamp<int64_t>(threshold + 1, 0, kHighestThreshold + 1);
  for (int64_t c = first; c <= kHighestThreshold + 1; ++c) kept += bins_[static_cast<size_t>(c)];
  return kept;
}

// Two bytes separate rows and none follow the last: 3 rows of 4 columns take 3 * 6 - 2 = 16.
int64_t matrixBytes(int64_t rows, int64_t columns) { return rows == 0 ? 0 : rows * (columns + 2) - 2; }

int64_t bytesNeeded(const ExportSpace& space, int64_t columns) {
  const int64_t index = space.citations * kIndexEntryBytes;
  // An old matrix larger than the new one must not offset the index and syntax bytes, hence the
  // floor at 0.
  const int64_t matrix = std::max<int64_t>(matrixBytes(space.rows, columns) - space.oldMatrix, 0);
  const int64_t syntax = 2 * columns * kLabelLineBytes;
  const int64_t need = index + matrix + syntax;
  return need + need / 50 + kFixedMargin;
}

bool fitsOnDisk(const ExportSpace& space, int64_t columns) {
  // A negative freeBytes means unknown, which does not block the export.
  if (space.freeBytes < 0) return true;
  return bytesNeeded(space, columns) <= space.freeBytes + space.reclaimed;
}

int64_t smallestFittingThreshold(const CitationCounts& counts, const ExportSpace& space, int64_t from) {
  // Raising t never adds columns, so the first fit is the smallest.
  for (int64_t t = std::max<int64_t>(from, 0); t <= CitationCounts::kHighestThreshold; ++t) {
    if (fitsOnDisk(space, counts.keptAbove(t))) return t;
  }
  return -1;
}

Text exportSizeNote(const ExportSpace& space, int64_t columns) {
  Text note = "mtrx.txt: " + std::to_string(columns) + " columns x " + std::to_string(space.rows) +
              " rows = " + sizeText(matrixBytes(space.rows, columns)) + "; ";
  if (space.freeBytes < 0) return note + "free space unknown";
  return note + sizeText(space.freeBytes) + " free";
}

StoreError exportSpaceError(const ExportSpace& space, int64_t columns, int64_t smallestFit) {
  std::vector<std::string> details;
  details.push_back("mtrx.txt needs " + sizeText(bytesNeeded(space, columns)) + " with a margin; " +
                    sizeText(space.freeBytes + space.reclaimed) + " can be used.");
  if (smallestFit >= 0) {
    details.push_back("The smallest threshold that fits is " + std::to_string(smallestFit) +
                      " (Default, then run again with Y).");
  } else {
    details.push_back("No threshold up to 99 fits: free space on this disk, then Retry.");
  }
  return errors::exportSpace(std::move(details));
}

}  // namespace av
