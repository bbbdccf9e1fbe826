// The calling thread's context runs with other options for a scope, and with its own ones again
// after it: tests reach with a few records the paths that large sets take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tablestore/context.h"

namespace av {

class OptionsForScope {
 public:
  explicit OptionsForScope(const Options& options) : saved_(threadContext().options) {
    threadContext().options = options;
  }
  ~OptionsForScope() { threadContext().options = saved_; }
  OptionsForScope(const OptionsForScope&) = delete;
  OptionsForScope& operator=(const OptionsForScope&) = delete;

 private:
  Options saved_;
};

// The thread's options with one of them changed.
inline Options withMemoryBudget(uint64_t bytes) {
  Options o = options();
  o.memoryBudget = bytes;
  return o;
}
inline Options withNtxByteLimit(uint64_t bytes) {
  Options o = options();
  o.ntxByteLimit = bytes;
  return o;
}
inline Options withStoreLimits(const StoreLimits& limits) {
  Options o = options();
  o.storeLimits = limits;
  return o;
}
inline Options withMatrixGroupBytes(size_t bytes) {
  Options o = options();
  o.matrixGroupBytes = bytes;
  return o;
}

}  // namespace av
