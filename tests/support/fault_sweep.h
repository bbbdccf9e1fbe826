// Runs a pass once for every write it makes, write number n failing with a full disk in run n, until
// the pass makes fewer writes; a write that fails without an error raised is a test failure. In each run Retry is the
// answer to a write error and Default to any other error that allows it; an error that allows neither ends the pass as
// Quit would, with the tables and captures closed quietly. After each run that raised an error,
// check(quit) looks at the outputs, and prepare() sets up the next run. Returns the files named by
// the errors raised.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/runtime.h"
#include "support/file_bytes.h"
#include "support/write_faults.h"
#include "tablestore/io/write_behind.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

// The files of the current folder as bytes: restore() makes the folder hold exactly these again, as
// files the program did not write (so a run after it writes every byte anew, as the first did).
class FolderSnapshot {
 public:
  FolderSnapshot() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      files_[entry.path().filename().string()] = readFile(entry.path());
    }
  }
  void restore() const {
    std::vector<std::filesystem::path> present;
    for (const auto& entry : std::filesystem::directory_iterator(".")) present.push_back(entry.path());
    for (const auto& path : present) std::filesystem::remove(path);
    for (const auto& [name, bytes] : files_) std::ofstream(name, std::ios::binary) << bytes;
  }
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  std::map<std::string, std::string> files_;
};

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
    bool fired = false;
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
      WriteBehind::instance().waitForAll();
      fired = writeFaults().failedCalls() > 0;
      injectWriteFault(-1, 0);
    }
    if (!fired) break;
    if (errors.empty()) ADD_FAILURE() << "write " << nth << " failed without an error";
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
