// What the store asks of the program that runs it, in one place: the answer to an error, a look at
// the interrupt key during long work, the rows done of long operations and notices for the user.
// The run installs its host once, for the run; tests install theirs for a scope; a thread with a
// context of its own has that context's host (see context.h). The default host
// answers every error Default, polls nothing, shows no progress and writes notices to standard
// error.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "tablestore/context.h"
#include "tablestore/error.h"

namespace av {

using PollHook = void (*)();
// The rows done of a long operation of the store (index builds, copies, the text exchange, packs,
// row-by-row updates) of its table's rows (0: not known), every 1,024 rows and at its end.
using ProgressHook = void (*)(std::string_view operation, int64_t done, int64_t total);
// One line of text about something the store did in place of what was asked and after which the
// run goes on (an index file that it could not write, and why).
using NoticeHook = void (*)(std::string_view text);

struct StoreHost {
  ErrorHandler answer;      // Retry or Default, or never returns (Quit); none: Default
  PollHook poll = nullptr;  // may end the run (the interrupt key); called by checkInterrupt
  ProgressHook progress = nullptr;
  NoticeHook notice = nullptr;  // none: standard error
};

// A host that answers errors by the function and does nothing else.
inline StoreHost hostAnswering(ErrorHandler answer) {
  StoreHost host;
  host.answer = std::move(answer);
  return host;
}

// Installs the program's host for what follows.
void installStoreHost(StoreHost host);
// Puts the default host back.
void resetStoreHost();
const StoreHost& storeHost();

// A host for a scope; the one before is back after it, however the scope is left.
class ScopedStoreHost {
 public:
  explicit ScopedStoreHost(StoreHost host);
  ~ScopedStoreHost();
  ScopedStoreHost(const ScopedStoreHost&) = delete;
  ScopedStoreHost& operator=(const ScopedStoreHost&) = delete;

 private:
  StoreHost saved_;
};

// Hands the text to the host's notice hook.
void noticeUser(std::string_view text);

// The one interrupt check of long work: every record move of the store and every turn of the
// passes' own loops calls it. It hands over to the host's poll once 20 ms have passed since the
// last time, so the interrupt key takes effect within that much time plus one turn, whatever the
// loop; the clock is read every eighth call.
void pollIfDue();
inline void checkInterrupt() {
  if ((++threadContext().interruptChecks & 7u) == 0) pollIfDue();
}

}  // namespace av
