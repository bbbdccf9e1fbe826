// The register of outputs left incomplete; any thread of the run may note a file.
#include "tablestore/damaged_files.h"

#include "tablestore/error.h"
#include "tablestore/host.h"
#include "tablestore/process.h"

namespace av {
namespace {

// Only the letters A to Z are folded, so "MTRX.NET" matches "mtrx.net", while any other byte must
// be equal as it stands.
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
  DamagedRegister& noted = process().damaged;
  // The lock covers the search and the append together; otherwise two threads could both miss the
  // name and enter it twice.
  const MutexLock guard(noted.mutex);
  for (const DamagedFile& file : noted.files)
    if (sameName(file.name, name)) return;
  noted.files.push_back(DamagedFile{std::string(name), std::string(reason)});
}

bool isDamaged(std::string_view name) {
  DamagedRegister& noted = process().damaged;
  const MutexLock guard(noted.mutex);
  for (const DamagedFile& file : noted.files)
    if (sameName(file.name, name)) return true;
  return false;
}

std::vector<DamagedFile> damagedFiles() {
  DamagedRegister& noted = process().damaged;
  const MutexLock guard(noted.mutex);
  // The copy is made while the lock is held, so the caller can walk it while other threads go on
  // noting files.
  return noted.files;
}

void clearDamaged() {
  DamagedRegister& noted = process().damaged;
  const MutexLock guard(noted.mutex);
  noted.files.clear();
}

void reportDamaged(std::string_view name, std::string_view reason, std::string_view details) {
  noteDamaged(name, reason);
  if (!errorsQuiet()) noticeUser(std::string(name) + " is incomplete: " + std::string(details));
}

std::string writeFailureReason(int osCode) {
  std::string reason = "Write error";
  if (osCode != 0) reason += " (DOS Error " + std::to_string(osCode) + ")";
  return reason;
}

std::string groupedCount(uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: 1234567 becomes "1234,567" at
  // k = 7, then "1,234,567" at k = 4, and k = 1 ends the loop.
  for (size_t k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
  return digits;
}

}  // namespace av
