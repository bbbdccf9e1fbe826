// The record cache of a table: the read-ahead block, the append block, the pending records changed
// after jumps and the deletion flags (see table_file.h), and every write of records.
#include <algorithm>
#include <cstring>

#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/table/table_file.h"

namespace av {

bool TableFile::loadBlock(int64_t recno) {
  writeBack();
  const bool forward = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
  const bool backward = cacheCount_ > 0 && recno == cacheFirst_ - 1;
  int64_t n = (forward || backward) ? std::min<int64_t>(cacheCapacity_, 2 * cacheCount_)
                                    : std::min(cacheCapacity_, jumpRecords_);
  int64_t first = backward ? std::max<int64_t>(1, recno - n + 1) : recno;
  n = std::min<int64_t>(n, diskCount_ - first + 1);
  cacheCount_ = 0;
  if (n <= 0) return false;
  size_t got = 0;
  const size_t want = static_cast<size_t>(n) * recordLength_;
  if (cache_.size() < want) cache_.resize(want);
  if (!writesLanded()) return false;
  const bool ok = file_.readAt(recordOffset(first), cache_.data(), want, &got);
  if (!ok || got < want) {
    raiseError(errors::readRecord(file_.path(), ok ? 0 : file_.error()));
    return false;
  }
  cacheFirst_ = first;
  cacheCount_ = n;
  if (!pending_.empty()) overlayPending();
  if (!flags_.empty()) overlayFlags(first, cache_.data(), n);
  return true;
}

void TableFile::overlayFlags(int64_t first, char* bytes, int64_t n) {
  const size_t r = static_cast<size_t>(recordLength_);
  if (static_cast<size_t>(n) < flags_.size()) {
    for (int64_t k = 0; k < n; ++k) {
      const auto it = flags_.find(first + k);
      if (it != flags_.end()) bytes[static_cast<size_t>(k) * r] = it->second;
    }
    return;
  }
  for (const auto& [recno, flag] : flags_) {
    if (recno >= first && recno < first + n) bytes[static_cast<size_t>(recno - first) * r] = flag;
  }
}

void TableFile::overlayPending() {
  const size_t r = static_cast<size_t>(recordLength_);
  if (static_cast<size_t>(cacheCount_) < pending_.size()) {
    for (int64_t k = 0; k < cacheCount_; ++k) {
      const auto it = pending_.find(cacheFirst_ + k);
      if (it != pending_.end()) std::memcpy(cache_.data() + static_cast<size_t>(k) * r, it->second.now.data(), r);
    }
    return;
  }
  for (const auto& [recno, h] : pending_) {
    if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)
      std::memcpy(cache_.data() + static_cast<size_t>(recno - cacheFirst_) * r, h.now.data(), r);
  }
}

void TableFile::notePending(int64_t recno, char* slot, const char* bytes) {
  const size_t r = static_cast<size_t>(recordLength_);
  size_t lo = 0;
  while (lo < r && slot[lo] == bytes[lo]) ++lo;
  if (lo == r) return;  // unchanged
  size_t hi = r - 1;
  while (slot[hi] == bytes[hi]) --hi;
  auto [it, fresh] = pending_.try_emplace(recno);
  PendingRecord& h = it->second;
  if (fresh) {
    h.lo = lo;
    h.hi = hi;
    h.replaced.assign(slot + lo, hi - lo + 1);
    pendingBytes_ += r + h.replaced.size() + 64;
  } else if (lo < h.lo || hi > h.hi) {
    // Outside the old range the slot still holds the replaced bytes.
    const size_t newLo = std::min(lo, h.lo);
    const size_t newHi = std::max(hi, h.hi);
    std::string replaced(slot + newLo, newHi - newLo + 1);
    replaced.replace(h.lo - newLo, h.replaced.size(), h.replaced);
    pendingBytes_ += replaced.size() - h.replaced.size();
    h.replaced = std::move(replaced);
    h.lo = newLo;
    h.hi = newHi;
  }
  h.now.assign(bytes, r);
  std::memcpy(slot, bytes, r);
  if (pendingBytes_ > pendingLimit_) writePending();  // records changed after jumps, pending until written
}

// Writes the pending records that differ from what they replaced, in record order, neighbours in one write.
void TableFile::writePending() {
  writeFlags();
  if (pending_.empty()) return;
  std::vector<int64_t> order;
  order.reserve(pending_.size());
  for (const auto& [recno, h] : pending_) {
    if (h.now.compare(h.lo, h.replaced.size(), h.replaced) != 0) order.push_back(recno);
  }
  std::sort(order.begin(), order.end());
  const size_t r = static_cast<size_t>(recordLength_);
  const size_t runLimit = static_cast<size_t>(cacheCapacity_) * r;
  std::string run;
  int64_t runFirst = 0;
  for (const int64_t recno : order) {
    if (run.empty() || recno != runFirst + static_cast<int64_t>(run.size() / r) || run.size() >= runLimit) {
      if (!run.empty() && !putRecords(runFirst, run.data(), run.size() / r)) break;
      run.clear();
      runFirst = recno;
    }
    run += pending_[recno].now;
  }
  if (!run.empty()) putRecords(runFirst, run.data(), run.size() / r);
  pending_.clear();
  pendingBytes_ = 0;
}

// Each noted flag is written as its one byte, in record order.
void TableFile::writeFlags() {
  if (flags_.empty()) return;
  std::vector<std::pair<int64_t, char>> order(flags_.begin(), flags_.end());
  std::sort(order.begin(), order.end());
  pendingBytes_ -= flags_.size() * kNotedFlagBytes;
  flags_.clear();
  unconfirmedWrites_ = true;
  for (const auto& [recno, flag] : order) {
    if (!file_.writeAt(recordOffset(recno), &flag, 1)) {
      writeFailed(recordOffset(recno), recordOffset(recno) + 1);
      return;
    }
  }
}

void TableFile::dropFlags(int64_t first, int64_t n) {
  const auto drop = [&](std::unordered_map<int64_t, char>::iterator it) {
    pendingBytes_ -= kNotedFlagBytes;
    return flags_.erase(it);
  };
  if (static_cast<size_t>(n) < flags_.size()) {
    for (int64_t recno = first; recno < first + n; ++recno) {
      const auto it = flags_.find(recno);
      if (it != flags_.end()) drop(it);
    }
    return;
  }
  for (auto it = flags_.begin(); it != flags_.end();) {
    it = it->first >= first && it->first < first + n ? drop(it) : std::next(it);
  }
}

// The one way record bytes reach the disk. What is written is what the records hold now, so a pending
// entry in the range is dropped: the bytes it remembers as replaced are no longer those on disk, and
// a later change back would wrongly look like no change at all.
bool TableFile::putRecords(int64_t first, const char* bytes, int64_t n) {
  if (!pending_.empty()) dropPending(first, n);
  if (!flags_.empty()) dropFlags(first, n);
  const size_t r = static_cast<size_t>(recordLength_);
  unconfirmedWrites_ = true;
  if (file_.writeAt(recordOffset(first), bytes, static_cast<size_t>(n) * r)) return true;
  writeFailed(recordOffset(first), recordOffset(first + n));
  return false;
}

void TableFile::dropPending(int64_t first, int64_t n) {
  const size_t r = static_cast<size_t>(recordLength_);
  const auto drop = [&](std::unordered_map<int64_t, PendingRecord>::iterator it) {
    pendingBytes_ -= r + it->second.replaced.size() + 64;
    return pending_.erase(it);
  };
  if (static_cast<size_t>(n) < pending_.size()) {
    for (int64_t recno = first; recno < first + n; ++recno) {
      const auto it = pending_.find(recno);
      if (it != pending_.end()) drop(it);
    }
    return;
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->first >= first && it->first < first + n ? drop(it) : std::next(it);
  }
}

// A read must not show bytes older than a write that failed: the failure is raised first. A table
// that wrote nothing since the last check (a search on an unchanged table) does not ask again.
bool TableFile::writesLanded() {
  if (!unconfirmedWrites_) return true;
  unconfirmedWrites_ = false;
  if (file_.flushWrites()) return true;
  writeFailed();
  return false;
}

void TableFile::writeBack() {
  if (dirtyEnd_ <= dirtyFirst_) return;
  const size_t r = static_cast<size_t>(recordLength_);
  const char* from = cache_.data() + static_cast<size_t>(dirtyFirst_ - cacheFirst_) * r;
  const int64_t first = dirtyFirst_;
  const int64_t n = dirtyEnd_ - dirtyFirst_;
  dirtyFirst_ = dirtyEnd_ = 0;
  putRecords(first, from, n);
}

const char* TableFile::record(int64_t recno) {
  if (recno < 1 || recno > count_) return blank_.data();
  if (recno > diskCount_) return appends_.data() + static_cast<size_t>(recno - diskCount_ - 1) * recordLength_;
  if (recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) {
    if (const char* slot = gatheredSlot(recno)) return slot;
    if (!loadBlock(recno)) return blank_.data();
  }
  return cache_.data() + static_cast<size_t>(recno - cacheFirst_) * recordLength_;
}

bool TableFile::deleted(int64_t recno) {
  if (recno < 1 || recno > count_) return false;
  if (recno > diskCount_ || (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)) return record(recno)[0] == '*';
  if (!flagsKnown_ && ++flagTests_ > std::max(flagTestsBeforeScan_, count_ / 32) && !readDeletionFlags()) {
    flagTests_ = INT64_MIN;  // a failed read is raised where the record itself is read
  }
  if (flagsKnown_) return deletedFlags_[static_cast<size_t>(recno - 1)];
  return record(recno)[0] == '*';
}

// Reads the deletion flag of every record in large sequential reads, past the read block.
bool TableFile::readDeletionFlags() {
  flush();
  const size_t r = static_cast<size_t>(recordLength_);
  std::vector<char> block(static_cast<size_t>(cacheCapacity_) * r);
  std::vector<bool> flags(static_cast<size_t>(count_));
  if (!writesLanded()) return false;
  for (int64_t first = 1; first <= diskCount_; first += cacheCapacity_) {
    const int64_t n = std::min<int64_t>(cacheCapacity_, diskCount_ - first + 1);
    size_t got = 0;
    const size_t want = static_cast<size_t>(n) * r;
    if (!file_.readAt(recordOffset(first), block.data(), want, &got) || got < want) return false;
    for (int64_t k = 0; k < n; ++k) {
      const char flag = block[static_cast<size_t>(k) * r];
      if (flag != '*' && flag != ' ') flagsPlain_ = false;
      flags[static_cast<size_t>(first - 1 + k)] = flag == '*';
    }
  }
  for (const auto& [recno, h] : pending_) flags[static_cast<size_t>(recno - 1)] = h.now[0] == '*';
  for (const auto& [recno, flag] : flags_) flags[static_cast<size_t>(recno - 1)] = flag == '*';
  deletedFlags_ = std::move(flags);
  flagsKnown_ = true;
  return true;
}

void TableFile::writeRecord(int64_t recno, const char* bytes) {
  if (recno < 1 || recno > count_) return;
  changed_ = true;
  dropPlan();
  noteFlag(recno, bytes);
  const size_t r = static_cast<size_t>(recordLength_);
  if (recno > diskCount_) {
    std::memcpy(appends_.data() + static_cast<size_t>(recno - diskCount_ - 1) * r, bytes, r);
    return;
  }
  if (char* slot = gatheredSlot(recno)) std::memcpy(slot, bytes, r);
  if (recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) {
    putRecords(recno, bytes, 1);
    return;
  }
  char* slot = cache_.data() + static_cast<size_t>(recno - cacheFirst_) * r;
  const bool inDirtyRange = recno >= dirtyFirst_ && recno < dirtyEnd_;
  if (cacheCount_ <= jumpRecords_ && !inDirtyRange) {
    // A held record's replaced bytes are those on disk; a noted flag is not, so such a record is
    // written now.
    if (flags_.count(recno) != 0) {
      std::memcpy(slot, bytes, r);
      putRecords(recno, bytes, 1);
      return;
    }
    notePending(recno, slot, bytes);
    return;
  }
  if (!pending_.empty()) dropPending(recno, 1);  // the block's write-back writes it
  if (slot != bytes) std::memcpy(slot, bytes, r);
  if (dirtyEnd_ <= dirtyFirst_) {
    dirtyFirst_ = recno;
    dirtyEnd_ = recno + 1;
  } else {
    dirtyFirst_ = std::min(dirtyFirst_, recno);
    dirtyEnd_ = std::max(dirtyEnd_, recno + 1);
  }
}

void TableFile::append(const char* bytes) {
  if (bytes[0] != '*' && bytes[0] != ' ') flagsPlain_ = false;
  dropPlan();
  if (appendCount_ == appendCapacity_) flush();
  const size_t need = static_cast<size_t>(appendCount_ + 1) * recordLength_;
  if (appends_.size() < need) {
    const size_t cap = static_cast<size_t>(appendCapacity_) * recordLength_;
    appends_.resize(std::min(cap, std::max(need, appends_.size() * 2)));
  }
  std::memcpy(appends_.data() + static_cast<size_t>(appendCount_) * recordLength_, bytes,
              static_cast<size_t>(recordLength_));
  ++appendCount_;
  ++count_;
  if (flagsKnown_) deletedFlags_.push_back(bytes[0] == '*');
  changed_ = true;
}

void TableFile::flush() {
  writeBack();
  if (appendCount_ == 0) return;
  putRecords(diskCount_ + 1, appends_.data(), appendCount_);
  diskCount_ += appendCount_;
  appendCount_ = 0;
}

}  // namespace av

namespace av {

bool TableFile::setDeletedFlag(int64_t recno, bool deleted) {
  if (recno < 1 || recno > diskCount_ || (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)) return false;
  if (pending_.count(recno) != 0) return false;
  if (!flagsKnown_) {
    // Reading every flag pays where it costs fewer reads than the records the changes would read.
    const int64_t scanReads = diskCount_ / std::max<int64_t>(cacheCapacity_, 1);
    if (++flagTests_ <= std::max(flagTestsBeforeScan_, scanReads)) return false;
    if (!readDeletionFlags()) {
      flagTests_ = INT64_MIN;  // a failed read is raised where the record itself is read
      return false;
    }
  }
  if (!flagsPlain_) return false;
  const size_t at = static_cast<size_t>(recno - 1);
  if (deletedFlags_[at] == deleted) return true;
  deletedFlags_[at] = deleted;
  changed_ = true;
  dropPlan();
  const char flag = deleted ? '*' : ' ';
  if (char* slot = gatheredSlot(recno)) slot[0] = flag;
  const auto it = flags_.find(recno);
  if (it != flags_.end()) {
    flags_.erase(it);  // back to the byte on disk
    pendingBytes_ -= kNotedFlagBytes;
    return true;
  }
  flags_.emplace(recno, flag);
  pendingBytes_ += kNotedFlagBytes;
  if (pendingBytes_ > pendingLimit_) writePending();
  return true;
}

}  // namespace av
