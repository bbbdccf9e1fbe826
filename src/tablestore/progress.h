// How far a long operation of the store is, for the progress hook that the console sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace av {

// The rows done by one long operation, handed to the progress hook (see setProgressHook).
class RowProgress {
 public:
  // The label is made only when a hook is set, e.g. "Building index " + "cr3.ntx".
  RowProgress(std::string_view what, std::string_view file, int64_t total);
  ~RowProgress();
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;
  void step() {
    if ((++done_ & 1023) == 0) report();
  }
  // For work counted otherwise: done rises to the given count.
  void advanceTo(int64_t done) {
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
