// A pass run on a thread of its own beside the program's thread, for two passes that read the same
// tables and write their own. It has its own work areas and settings. Its errors are answered, and
// its notices shown, on the program's thread at that thread's next poll, with the pass's own call
// levels in view; its screen shows nothing until finish() shows its progress row. An early end of
// the program's thread (the interrupt key, Quit) ends the pass at its next poll and waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "tablestore/workers.h"

namespace av {

class PassBeside {
 public:
  // Whether a pass beside the program's thread gains anything: with one core it would only take
  // turns, and with a memory budget under 512 MB the second pass's buffers and heap would crowd it.
  static bool worthwhile();

  // Starts pass on a worker; phase names it in the trace while finish() waits for it. Where the
  // workers have no core free after all, the pass runs within finish(), on the program's thread.
  PassBeside(std::function<void()> pass, const char* phase);
  // Without finish() (an early end of the program's thread): stops the pass and waits for it.
  ~PassBeside();
  PassBeside(const PassBeside&) = delete;
  PassBeside& operator=(const PassBeside&) = delete;

  // Shows the pass's screen (its progress row) until it ends, answering its errors; then raises on
  // the program's thread what ended the pass, if anything did.
  void finish();

  struct Shared;

 private:
  void stopAndWait();
  std::shared_ptr<Shared> shared_;
  Task thread_;  // empty when no core was free: finish() then runs the pass on the program's thread
  std::function<void()> pass_;
  const char* phase_;
};

}  // namespace av
