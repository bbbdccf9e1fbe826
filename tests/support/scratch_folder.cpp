/*
 * Moves the process into a scratch directory and back, settling on entry whether the directory is
 * its own. An owner publishes the path in the environment, where a process started later finds it;
 * a marked child borrows that folder instead of making one. The mark therefore has to be set
 * before enter() runs.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace av {
namespace {

namespace fs = std::filesystem;

const char kParentFolder[] = "ARCVANE_TEST_SCRATCH";
bool deathTestChild = false;

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

fs::path createUnique(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const char digits[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int k = 0; k < 12; ++k) name += digits[random() % 16];
    const fs::path path = fs::temp_directory_path() / name;
    // An existing directory makes this return false, so a name clash only costs another draw;
    // other failures throw at once.
    if (fs::create_directory(path)) return path;
  }
  throw std::runtime_error("no free scratch folder name for " + prefix);
}

}  // namespace

void markDeathTestChild() { deathTestChild = true; }

void ScratchFolder::enter(const std::string& prefix) {
  leave();
  keep_ = false;
  const char* parent = std::getenv(kParentFolder);
  owned_ = !(deathTestChild && parent && *parent);
  path_ = owned_ ? createUnique(prefix) : fs::path(parent);
  if (owned_) setEnvironment(kParentFolder, path_.string());
  previous_ = fs::current_path();
  fs::current_path(path_);
  entered_ = true;
}

void ScratchFolder::leave() {
  if (!entered_) return;
  entered_ = false;
  std::error_code ignored;
  // Step out first: Windows does not remove a process's current directory.
  fs::current_path(previous_, ignored);
  if (owned_ && !keep_) fs::remove_all(path_, ignored);
}

}  // namespace av
