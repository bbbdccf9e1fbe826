// The SPSS export measured before it is written: how many references each threshold keeps, the
// bytes of mtrx.txt, and whether the export fits on the folder's disk.
//
// A matrix of n rows and k columns is n lines of k characters with CR LF between them,
// n (k + 2) - 2 bytes, written straight into mtrx.txt. The syntax file (one label line per column)
// goes through its capture temp.txt, so it stands on the disk twice for a moment.
#pragma once

#include <array>
#include <cstdint>

#include "tablestore/error.h"
#include "tablestore/text.h"

namespace av {

// How many distinct references are cited how often, as far as the two-digit threshold can tell.
class CitationCounts {
 public:
  static constexpr int kHighestThreshold = 99;  // the threshold field's picture is "99"

  void add(int64_t freq);
  // The references cited more often than the threshold: the columns it keeps (for a threshold
  // above 99, which the field cannot hold, those cited 100 times or more).
  int64_t keptAbove(int64_t threshold) const;
  int64_t highest() const { return highest_; }

 private:
  // bins_[c]: the references cited c times; the last bin those cited 100 times or more.
  std::array<int64_t, kHighestThreshold + 2> bins_{};
  int64_t highest_ = 0;
};

struct ExportSpace {
  int64_t rows = 0;        // rows of core: the matrix's lines
  int64_t citations = 0;   // rows of cr: the entries of nr3.ntx
  int64_t freeBytes = -1;  // free space on the folder's disk; -1 when the system cannot tell
  int64_t reclaimed = 0;   // bytes of temp.txt and nr3.ntx, which the export replaces before the matrix
  int64_t oldMatrix = 0;   // bytes of an earlier mtrx.txt, erased when the new one is copied
};

int64_t matrixBytes(int64_t rows, int64_t columns);  // mtrx.txt
// The most the export adds to the disk at any moment, with a margin of 2% and 8 MB.
int64_t bytesNeeded(const ExportSpace& space, int64_t columns);
bool fitsOnDisk(const ExportSpace& space, int64_t columns);
// The smallest threshold from `from` up to 99 whose columns fit; -1 when none does.
int64_t smallestFittingThreshold(const CitationCounts& counts, const ExportSpace& space, int64_t from);

// "mtrx.txt: 12 columns x 5 rows = 68 bytes; 78.1 GB free"
Text exportSizeNote(const ExportSpace& space, int64_t columns);

// Error RUN/1002: the export does not fit on the disk; Retry measures again, Default gives it up.
StoreError exportSpaceError(const ExportSpace& space, int64_t columns, int64_t smallestFit);

}  // namespace av
