// How far a long operation of the store is, for the host's progress hook (host.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tablestore/host.h"

namespace av {

// The rows done by one long operation, handed to the progress hook .
class RowProgress {
 public:
  // The label is made only when a hook is set, e.g. "Building index " + "cr3.ntx".
  RowProgress(std::string_view what, std::string_view file, int64_t total);
  ~RowProgress();
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;
  // One row done; also the long operation's interrupt check.
  void step() {
    if ((++done_ & 1023) == 0) report();
    checkInterrupt();
  }
  // For work counted otherwise: done rises to the same share of the total as part of whole.
  void advanceToShare(uint64_t part, uint64_t whole) {
    if (whole == 0) return;
    const double share = part < whole ? static_cast<double>(part) / static_cast<double>(whole) : 1.0;
    const int64_t done = static_cast<int64_t>(static_cast<double>(total_) * share);
    const bool crossed = (done >> 10) != (done_ >> 10);
    done_ = done;
    if (crossed) report();
  }

 private:
  void report();
  std::string label_;
  int64_t total_;
  int64_t done_ = 0;
  int64_t reported_ = 0;
};

}  // namespace av
