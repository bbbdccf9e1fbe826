// A fresh folder under the system's temporary folder for one test: enter() creates it and makes it
// the current directory, leave() goes back and removes it.
//
// GoogleTest's threadsafe death tests run the test again in a new process (with the original
// current directory) up to the death statement. That process enters its parent's folder, whose
// name the parent left in the environment, and leaves it in place: the parent reads what the child
// wrote there and removes it. So a death test never leaves a folder behind.
#pragma once

#include <filesystem>
#include <string>

namespace av {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { leave(); }

  // Creates <temp>/<prefix>-<random> (or takes the parent's, in a death-test child) and enters it.
  void enter(const std::string& prefix);
  // Returns to the directory of before enter() and removes the folder unless keep() was called or
  // this is a death-test child. Does nothing when not entered.
  void leave();
  void keep() { keep_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, previous_;
  bool entered_ = false, owned_ = false, keep_ = false;
};

// Set by the test programs' main when GoogleTest started this process to run one death test.
void markDeathTestChild();

}  // namespace av
