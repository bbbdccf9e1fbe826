// The register of outputs left incomplete; any thread of the run may note a file.
#include "tablestore/damaged_files.h"

#include <mutex>

namespace av {
namespace {

std::mutex& registerLock() {
  static std::mutex lock;
  return lock;
}

// Made at the first note and never freed, so that it outlives every thread; a run that notes
// nothing allocates nothing.
std::vector<DamagedFile>*& notedOrNull() {
  static std::vector<DamagedFile>* files = nullptr;
  return files;
}

std::vector<DamagedFile>& noted() {
  if (notedOrNull() == nullptr) notedOrNull() = new std::vector<DamagedFile>();
  return *notedOrNull();
}

const std::vector<DamagedFile>& notedSoFar() {
  static const std::vector<DamagedFile> none;
  return notedOrNull() == nullptr ? none : *notedOrNull();
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void noteDamaged(std::string_view name, std::string_view reason) {
  std::lock_guard<std::mutex> guard(registerLock());
  for (const DamagedFile& file : noted())
    if (sameName(file.name, name)) return;
  noted().push_back(DamagedFile{std::string(name), std::string(reason)});
}

bool isDamaged(std::string_view name) {
  std::lock_guard<std::mutex> guard(registerLock());
  for (const DamagedFile& file : notedSoFar())
    if (sameName(file.name, name)) return true;
  return false;
}

std::vector<DamagedFile> damagedFiles() {
  std::lock_guard<std::mutex> guard(registerLock());
  return notedSoFar();
}

void clearDamaged() {
  std::lock_guard<std::mutex> guard(registerLock());
  if (notedOrNull() != nullptr) notedOrNull()->clear();
}

}  // namespace av
