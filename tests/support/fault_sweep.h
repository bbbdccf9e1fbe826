// Runs a pass once for every write it makes, write number n failing with a full disk in run n, until
// a run raises nothing (the pass makes fewer writes). In each run Retry is the answer to a write
// error and Default to any other error that allows it; an error that allows neither ends the pass as
// Quit would, with the tables and captures closed quietly. After each run that raised an error,
// check(quit) looks at the outputs, and prepare() sets up the next run. Returns the files named by
// the errors raised.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run/runtime.h"
#include "support/write_faults.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

inline std::vector<std::string> sweepWriteFaults(const std::function<void()>& pass,
                                                 const std::function<void(bool quit)>& check,
                                                 const std::function<void()>& prepare = nullptr,
                                                 int mostWrites = 2000) {
  struct QuitChosen {};
  std::vector<std::string> failedFiles;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    std::vector<StoreError> errors;
    bool quit = false;
    {
      const ScopedStoreHost answering(hostAnswering([&errors](const StoreError& e) {
        errors.push_back(e);
        if (e.description == "Write error" && e.canRetry) return ErrorChoice::Retry;
        if (e.canDefault) return ErrorChoice::Default;
        throw QuitChosen{};
      }));
      injectWriteFault(nth, sys::diskFullError());
      try {
        pass();
      } catch (const QuitChosen&) {
        quit = true;
        closeCapturesQuietly();
        closeAllQuietly();
      }
      injectWriteFault(-1, 0);
    }
    if (errors.empty()) break;
    for (const StoreError& e : errors) failedFiles.push_back(e.target);
    check(quit);
    if (prepare) prepare();
    if (nth >= mostWrites) {
      ADD_FAILURE() << "the pass still raised errors after " << nth << " writes";
      break;
    }
  }
  return failedFiles;
}

}  // namespace av
