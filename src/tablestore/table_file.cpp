/*
 * Stores fixed-length records in a table file and keeps long texts in a separate memo file. Reads
 * go through one cached block of records. Changes wait in one of three places: an append buffer
 * past the last record on disk, a dirty range inside the cached block, or a map of single held
 * records. Bytes from all three reach the disk through one write routine, and reads first check
 * that earlier writes succeeded. Closing has to empty the buffers before the header and end mark
 * are written, because both depend on the final record count.
 */
#include "tablestore/table_file.h"

#include <algorithm>
#include <cstring>

#include "tablestore/le.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store_limits.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

char upperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips leading white space, upper-cases, and cuts to the ten bytes a descriptor has room for.
// Blanks are trimmed again after the cut because it can expose a new one: "abcdefghi jk" is cut to
// "ABCDEFGHI " and ends as "ABCDEFGHI".
std::string normaliseName(std::string_view raw) {
  size_t p = 0;
  while (p < raw.size() && isLeadingSpace(raw[p])) ++p;
  std::string name;
  for (; p < raw.size(); ++p) name.push_back(upperByte(raw[p]));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 10) name.resize(10);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A dot counts as an extension only after the last slash, so "data.v1/orders" becomes
// "data.v1/orders.dbt" and the directory name is not cut.
std::string memoPathFor(const std::string& tablePath) {
  const size_t slash = tablePath.rfind('/');
  const size_t dot = tablePath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return tablePath + ".dbt";
  return tablePath.substr(0, dot) + ".dbt";
}

}  // namespace

// One shared instance, built on first use. sizeBuffers reads it while a table is being created or
// opened, so a later change does not resize tables that are already open.
StoreLimits& storeLimits() {
  static StoreLimits limits;
  return limits;
}

std::string withExtension(std::string_view name, std::string_view ext) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) return std::string(name);
  return std::string(name) + std::string(ext);
}

// Strips the directory first, so that a dot in a directory name cannot be taken for the extension:
// "data.v1/orders.dbf" gives "ORDERS".
std::string aliasOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  std::string alias;
  for (char c : base) alias.push_back(upperByte(c));
  return alias;
}

// Offsets start at 1 because byte 0 of a record is its deletion flag. A C field of width 20
// followed by an N field of width 8 gets offsets 1 and 21. On false, out still holds the fields
// accepted before the bad one.
bool normaliseFields(const std::vector<FieldDef>& defs, std::vector<Field>* out) {
  out->clear();
  int offset = 1;
  for (const FieldDef& d : defs) {
    Field f;
    f.name = normaliseName(d.name);
    if (f.name.empty() || d.type.empty()) return false;
    f.type = upperByte(d.type[0]);
    f.width = d.width;
    f.decimals = 0;
    switch (f.type) {
      case 'C':
        if (f.width < 0 || f.width > 65535) return false;
        break;
      case 'N':
        // The decimals must be fewer than the width, since they are part of it.
        if (f.width < 1 || f.width > 255 || d.decimals < 0 || d.decimals >= f.width) return false;
        f.decimals = d.decimals;
        break;
      case 'M':
        // A memo field holds a block reference as ten characters of text, whatever width the
        // definition asked for.
        f.width = 10;
        break;
      default:
        return false;
    }
    f.offset = offset;
    offset += f.width;
    out->push_back(f);
  }
  return true;
}

// A table still open here is closed while another error unwinds the stack: a failure of its own
// must not escape.
TableFile::~TableFile() {
  if (!file_.isOpen()) return;
  try {
    close();
  } catch (...) {
  }
}

// Derives everything that depends on the field list: offsets, name lookup, record and header
// length, version byte and buffer sizes. It must run again whenever fields_ is replaced, and
// before the header is written.
void TableFile::finishFields() {
  int offset = 1;
  positions_.clear();
  bool memo = false;
  for (size_t k = 0; k < fields_.size(); ++k) {
    fields_[k].offset = offset;
    offset += fields_[k].width;
    // Positions count from 1 so that fieldPos can return 0 for an unknown name. With duplicate
    // names emplace keeps the first field.
    positions_.emplace(fields_[k].name, static_cast<int>(k) + 1);
    if (fields_[k].type == 'M') memo = true;
  }
  recordLength_ = offset;
  headerLength_ = kHeaderPrefix + kDescriptorSize * static_cast<int>(fields_.size()) + kHeaderTerminator;
  version_ = memo ? 0x83 : 0x03;
  sizeBuffers();
}

// The buffers are sized to the record length here and allocated when first needed, so that
// opening a small table costs no more than its header.
void TableFile::sizeBuffers() {
  const size_t r = static_cast<size_t>(recordLength_);
  const StoreLimits& limits = storeLimits();
  blank_.assign(r, ' ');
  // A record longer than the block size still gets room for one, so no capacity is ever 0. With
  // 4096 bytes and records of 100, the block holds 40.
  cacheCapacity_ = static_cast<int64_t>(std::max<size_t>(limits.scanBlockBytes / r, 1));
  jumpRecords_ = static_cast<int64_t>(std::max<size_t>(limits.jumpBlockBytes / r, 1));
  appendCapacity_ = static_cast<int64_t>(std::max<size_t>(limits.appendBlockBytes / r, 1));
  heldLimit_ = limits.heldBytes == kHeldBytesFromBudget ? heldRecordShare() : limits.heldBytes;
  flagTestsBeforeScan_ = limits.flagTestsBeforeScan;
  cache_.clear();
  appends_.clear();
}

// The case of the name does not matter, but blanks are not trimmed. Names of up to ten bytes are
// upper-cased in a stack buffer; the length test above the loop is what keeps that buffer from
// overflowing.
int TableFile::fieldPos(std::string_view name) const {
  char buf[16];
  if (name.size() > 10) {
    std::string upper;
    for (char c : name) upper.push_back(upperByte(c));
    auto it = positions_.find(upper);
    return it == positions_.end() ? 0 : it->second;
  }
  for (size_t k = 0; k < name.size(); ++k) buf[k] = upperByte(name[k]);
  auto it = positions_.find(std::string(buf, name.size()));
  return it == positions_.end() ? 0 : it->second;
}

// Writes only the fixed prefix, with today's date and the current count_. The year is stored as
// its distance from 1900, so 2024 becomes 124.
bool TableFile::writeHeader() {
  unsigned char h[kHeaderPrefix] = {};
  const CalendarDate d = today();
  h[0] = version_;
  h[1] = static_cast<unsigned char>((d.year - 1900) & 0xFF);
  h[2] = static_cast<unsigned char>(d.month);
  h[3] = static_cast<unsigned char>(d.day);
  putLe32(h + 4, static_cast<uint32_t>(count_));
  putLe16(h + 8, static_cast<uint32_t>(headerLength_));
  putLe16(h + 10, static_cast<uint32_t>(recordLength_));
  unconfirmedWrites_ = true;
  if (!file_.writeAt(0, h, sizeof h)) {
    writeFailed();
    return false;
  }
  return true;
}

// The buffer starts zeroed and at most ten name bytes are copied, so byte 10 of a descriptor stays
// zero and ends the name when open reads it back.
void TableFile::writeDescriptors() {
  std::vector<unsigned char> d(kDescriptorSize * fields_.size() + kHeaderTerminator + 1, 0);
  for (size_t k = 0; k < fields_.size(); ++k) {
    unsigned char* p = d.data() + kDescriptorSize * k;
    const Field& f = fields_[k];
    std::memcpy(p, f.name.data(), std::min<size_t>(f.name.size(), 10));
    p[11] = static_cast<unsigned char>(f.type);
    if (f.type == 'C') {
      // A C width can exceed one byte, so it also takes the byte that holds the decimals in other
      // types: 300 is stored as 44 and 1, and open rebuilds it as 44 + 256 * 1.
      p[16] = static_cast<unsigned char>(f.width % 256);
      p[17] = static_cast<unsigned char>(f.width / 256);
    } else {
      p[16] = static_cast<unsigned char>(f.width);
      p[17] = static_cast<unsigned char>(f.decimals);
    }
  }
  const size_t end = kDescriptorSize * fields_.size();
  d[end] = 0x0D;
  d[end + 1] = 0x00;
  d[end + 2] = 0x1A;
  unconfirmedWrites_ = true;
  if (!file_.writeAt(kHeaderPrefix, d.data(), d.size())) writeFailed();
}

void TableFile::writeFailed() { raiseTableWriteError(file_); }

std::unique_ptr<TableFile> TableFile::create(const std::string& name, const std::vector<Field>& fields) {
  std::unique_ptr<TableFile> t(new TableFile());
  const std::string path = withExtension(name, ".dbf");
  t->fileName_ = path;
  t->alias_ = aliasOf(path);
  t->fields_ = fields;
  t->finishFields();
  // Asks again after each failure until the file is created or the answer is something other than
  // Retry.
  while (!t->file_.recreate(path, true)) {
    if (raiseStoreError(errors::createTable(path, t->file_.error())) != ErrorChoice::Retry) return nullptr;
  }
  t->exclusive_ = true;
  t->changed_ = t->file_.keptOldBytes();  // so that close cuts a kept file to the new length
  t->writeHeader();
  t->writeDescriptors();
  if (t->version_ == 0x83) {
    auto memo = std::make_unique<MemoFile>();
    if (!memo->create(memoPathFor(path))) {
      // Closed here so that the destructor finds no open file and does not try to finish a table
      // that is being abandoned.
      t->file_.close();
      return nullptr;
    }
    t->memo_ = std::move(memo);
  }
  return t;
}

namespace {

enum class OpenOutcome { Opened, Failed, Silent };

}  // namespace

std::unique_ptr<TableFile> TableFile::open(const std::string& name, bool exclusive) {
  const std::string path = withExtension(name, ".dbf");
  while (true) {
    // Each attempt starts with a new object, so fields read by a failed attempt cannot mix with
    // those of the retry.
    std::unique_ptr<TableFile> t(new TableFile());
    t->fileName_ = path;
    t->alias_ = aliasOf(path);
    t->exclusive_ = exclusive;
    StoreError failure;
    if (!t->file_.open(path, true, exclusive)) {
      const int err = t->file_.error();
      if (osErrorCode(err) == 32) return nullptr;  // held by another program: given up without a word
      failure = errors::openTable(path, err);
    } else {
      unsigned char h[kHeaderPrefix];
      size_t got = 0;
      const int64_t length = t->file_.size();
      if (!t->file_.readAt(0, h, sizeof h, &got)) {
        failure = errors::readHeader(path, t->file_.error());
      } else if (got < sizeof h) {
        failure = errors::corruptTable(path);
      } else {
        t->version_ = h[0];
        const int headerLength = static_cast<int>(getLe16(h + 8));
        const int recordLength = static_cast<int>(getLe16(h + 10));
        std::vector<unsigned char> d(headerLength > kHeaderPrefix ? headerLength - kHeaderPrefix : 0);
        got = 0;
        bool ok = !d.empty() && t->file_.readAt(kHeaderPrefix, d.data(), d.size(), &got);
        if (!ok && !d.empty()) {
          failure = errors::readHeader(path, t->file_.error());
        } else {
          size_t k = 0;
          bool terminated = false;
          // Reads descriptors until the 0x0D mark. Running out of bytes first, even in the middle
          // of a descriptor, leaves terminated false and the table is reported as corrupt.
          for (; k < got; k += kDescriptorSize) {
            if (d[k] == 0x0D) {
              terminated = true;
              break;
            }
            if (k + kDescriptorSize > got) break;
            const unsigned char* p = d.data() + k;
            Field f;
            size_t len = 0;
            while (len < 11 && p[len] != 0) ++len;
            f.name = normaliseName(std::string_view(reinterpret_cast<const char*>(p), len));
            f.type = upperByte(static_cast<char>(p[11]));
            if (f.type == 'C') {
              f.width = p[16] + 256 * p[17];
            } else {
              f.width = p[16];
              f.decimals = (f.type == 'N' || f.type == 'F') ? p[17] : 0;
              // F fields are handled as N from here on, so the rest of the class knows only one
              // numeric type.
              if (f.type == 'F') f.type = 'N';
            }
            t->fields_.push_back(f);
          }
          const int declaredLength = recordLength;
          t->finishFields();
          // The declared record length may be larger than the sum of the fields but not smaller,
          // or a field would reach into the next record.
          if (!terminated || t->recordLength_ > declaredLength || declaredLength < 1) {
            failure = errors::corruptTable(path);
          } else {
            // finishFields computed these lengths from the fields, but the file's own values
            // decide where records lie. The buffers are sized a second time because the record
            // length may have grown.
            t->recordLength_ = declaredLength;
            t->headerLength_ = headerLength;
            t->sizeBuffers();
            // The count comes from the file length, not from the count in the header, which close
            // rewrites only at the end. With a header of 97 bytes, records of 20 and a file of
            // 198, (198 - 97) / 20 gives 5; the odd byte is the end mark.
            t->count_ = length > headerLength ? (length - headerLength) / declaredLength : 0;
            t->diskCount_ = t->count_;
            bool memo = false;
            for (const Field& f : t->fields_) memo = memo || f.type == 'M';
            if (memo) {
              auto m = std::make_unique<MemoFile>();
              if (!m->open(memoPathFor(path), exclusive)) return nullptr;
              t->memo_ = std::move(m);
            }
            return t;
          }
        }
      }
      t->file_.close();
    }
    if (raiseStoreError(failure) != ErrorChoice::Retry) return nullptr;
  }
}

// Reads a block containing recno. A jump reads a small block; a request right next to the cached
// block doubles the size up to the capacity. With jumps of 4, asking for 100 loads 100 to 103,
// then 104 loads 104 to 111. Going backward, 99 after 100 to 103 loads 92 to 99, so that recno is
// the last record of the block.
bool TableFile::loadBlock(int64_t recno) {
  // The dirty range points into the cache, so it must be written before the cache is overwritten.
  writeBack();
  const bool forward = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
  const bool backward = cacheCount_ > 0 && recno == cacheFirst_ - 1;
  int64_t n = (forward || backward) ? std::min<int64_t>(cacheCapacity_, 2 * cacheCount_)
                                    : std::min(cacheCapacity_, jumpRecords_);
  int64_t first = backward ? std::max<int64_t>(1, recno - n + 1) : recno;
  n = std::min<int64_t>(n, diskCount_ - first + 1);
  // Emptied before the read, so that after a failure no record number is matched to half-filled
  // memory.
  cacheCount_ = 0;
  if (n <= 0) return false;
  size_t got = 0;
  const size_t want = static_cast<size_t>(n) * recordLength_;
  if (cache_.size() < want) cache_.resize(want);
  if (!writesLanded()) return false;
  const bool ok = file_.readAt(recordOffset(first), cache_.data(), want, &got);
  if (!ok || got < want) {
    raiseStoreError(errors::readRecord(file_.path(), ok ? 0 : file_.error()));
    return false;
  }
  cacheFirst_ = first;
  cacheCount_ = n;
  // The disk still has the old bytes of held records, so their current contents are laid over the
  // block.
  if (!held_.empty()) overlayHeld();
  return true;
}

// Walks whichever is smaller, the block or the map, so a small block does not cost a pass over
// many held records.
void TableFile::overlayHeld() {
  const size_t r = static_cast<size_t>(recordLength_);
  if (static_cast<size_t>(cacheCount_) < held_.size()) {
    for (int64_t k = 0; k < cacheCount_; ++k) {
      const auto it = held_.find(cacheFirst_ + k);
      if (it != held_.end()) std::memcpy(cache_.data() + static_cast<size_t>(k) * r, it->second.now.data(), r);
    }
    return;
  }
  for (const auto& [recno, h] : held_) {
    if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)
      std::memcpy(cache_.data() + static_cast<size_t>(recno - cacheFirst_) * r, h.now.data(), r);
  }
}

// Remembers a changed record without writing it, along with the bytes it replaced between the
// first and last difference. writeHeld can then tell a real change from one that was undone. The
// slot must hold the record's current contents on entry and is updated on return.
void TableFile::hold(int64_t recno, char* slot, const char* bytes) {
  const size_t r = static_cast<size_t>(recordLength_);
  size_t lo = 0;
  while (lo < r && slot[lo] == bytes[lo]) ++lo;
  if (lo == r) return;  // unchanged
  size_t hi = r - 1;
  while (slot[hi] == bytes[hi]) --hi;
  auto [it, fresh] = held_.try_emplace(recno);
  HeldRecord& h = it->second;
  if (fresh) {
    h.lo = lo;
    h.hi = hi;
    h.replaced.assign(slot + lo, hi - lo + 1);
    // This is an estimate of memory use. dropHeld subtracts the same sum, so the two must be
    // changed together.
    heldBytes_ += r + h.replaced.size() + 64;
  } else if (lo < h.lo || hi > h.hi) {
    // Outside the old range the slot still holds the replaced bytes.
    const size_t newLo = std::min(lo, h.lo);
    const size_t newHi = std::max(hi, h.hi);
    std::string replaced(slot + newLo, newHi - newLo + 1);
    replaced.replace(h.lo - newLo, h.replaced.size(), h.replaced);
    heldBytes_ += replaced.size() - h.replaced.size();
    h.replaced = std::move(replaced);
    h.lo = newLo;
    h.hi = newHi;
  }
  h.now.assign(bytes, r);
  std::memcpy(slot, bytes, r);
  if (heldBytes_ > heldLimit_) writeHeld();  // records changed after jumps, held before writing
}

// Writes the held records that differ from what they replaced, in record order, neighbours in one write.
void TableFile::writeHeld() {
  if (held_.empty()) return;
  std::vector<int64_t> order;
  order.reserve(held_.size());
  // Only numbers are collected, not iterators, because putRecords erases held entries while the
  // loop below is running.
  for (const auto& [recno, h] : held_) {
    if (h.now.compare(h.lo, h.replaced.size(), h.replaced) != 0) order.push_back(recno);
  }
  std::sort(order.begin(), order.end());
  const size_t r = static_cast<size_t>(recordLength_);
  const size_t runLimit = static_cast<size_t>(cacheCapacity_) * r;
  std::string run;
  int64_t runFirst = 0;
  for (const int64_t recno : order) {
    // A run ends at a gap in the numbers or at the block size. Records 5, 6, 7 and 20 become two
    // writes.
    if (run.empty() || recno != runFirst + static_cast<int64_t>(run.size() / r) || run.size() >= runLimit) {
      if (!run.empty() && !putRecords(runFirst, run.data(), run.size() / r)) break;
      run.clear();
      runFirst = recno;
    }
    run += held_[recno].now;
  }
  if (!run.empty()) putRecords(runFirst, run.data(), run.size() / r);
  held_.clear();
  heldBytes_ = 0;
}

// The one way record bytes reach the disk. What is written is what the records hold now, so a held
// entry in the range is dropped: the bytes it remembers as replaced are no longer those on disk, and
// a later change back would wrongly look like no change at all.
bool TableFile::putRecords(int64_t first, const char* bytes, int64_t n) {
  if (!held_.empty()) dropHeld(first, n);
  const size_t r = static_cast<size_t>(recordLength_);
  unconfirmedWrites_ = true;
  if (file_.writeAt(recordOffset(first), bytes, static_cast<size_t>(n) * r)) return true;
  writeFailed();
  return false;
}

// Looks up each number when the range is shorter than the map, otherwise scans the map. The scan
// continues from the iterator erase returns, as the erased one is no longer valid.
void TableFile::dropHeld(int64_t first, int64_t n) {
  const size_t r = static_cast<size_t>(recordLength_);
  const auto drop = [&](std::unordered_map<int64_t, HeldRecord>::iterator it) {
    heldBytes_ -= r + it->second.replaced.size() + 64;
    return held_.erase(it);
  };
  if (static_cast<size_t>(n) < held_.size()) {
    for (int64_t recno = first; recno < first + n; ++recno) {
      const auto it = held_.find(recno);
      if (it != held_.end()) drop(it);
    }
    return;
  }
  for (auto it = held_.begin(); it != held_.end();) {
    it = it->first >= first && it->first < first + n ? drop(it) : std::next(it);
  }
}

// A read must not show bytes older than a write that failed: the failure is raised first. A table
// that wrote nothing since the last check (a search on an unchanged table) does not ask again.
bool TableFile::writesLanded() {
  if (!unconfirmedWrites_) return true;
  // Cleared before the check, so one failure is raised once and not again at each later read.
  unconfirmedWrites_ = false;
  if (file_.flushWrites()) return true;
  writeFailed();
  return false;
}

// Writes the dirty range as one piece, including unchanged records between changed ones. If 5 and
// 9 were changed, 5 to 9 is written, with 6 to 8 taken from the cache.
void TableFile::writeBack() {
  if (dirtyEnd_ <= dirtyFirst_) return;
  const size_t r = static_cast<size_t>(recordLength_);
  const char* from = cache_.data() + static_cast<size_t>(dirtyFirst_ - cacheFirst_) * r;
  const int64_t first = dirtyFirst_;
  const int64_t n = dirtyEnd_ - dirtyFirst_;
  // Reset before the write, so that an error thrown from it does not leave the range marked as
  // dirty.
  dirtyFirst_ = dirtyEnd_ = 0;
  putRecords(first, from, n);
}

// The pointer leads into a buffer of the table and holds only until a call that loads another
// block, appends or flushes. A number out of range or a failed read gives a blank record, which
// counts as not deleted.
const char* TableFile::record(int64_t recno) {
  if (recno < 1 || recno > count_) return blank_.data();
  if (recno > diskCount_) return appends_.data() + static_cast<size_t>(recno - diskCount_ - 1) * recordLength_;
  if (recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) {
    if (!loadBlock(recno)) return blank_.data();
  }
  return cache_.data() + static_cast<size_t>(recno - cacheFirst_) * recordLength_;
}

// Answers from memory when the record is buffered. Otherwise it counts the tests, and once they
// pass the larger of the limit and 1/32 of the records, it loads all flags in one pass. For 320000
// records that is after at least 10000 tests.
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
  // Puts appended records on disk, so that the loop over diskCount_ also covers them.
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
    for (int64_t k = 0; k < n; ++k) flags[static_cast<size_t>(first - 1 + k)] = block[static_cast<size_t>(k) * r] == '*';
  }
  // Held records are newer than the bytes just read, so their flags replace those from disk.
  for (const auto& [recno, h] : held_) flags[static_cast<size_t>(recno - 1)] = h.now[0] == '*';
  deletedFlags_ = std::move(flags);
  flagsKnown_ = true;
  return true;
}

// Chooses among four routes: the append buffer, a direct write for a record that is not cached,
// holding for a small block reached by a jump, and the dirty range for larger blocks read in
// sequence.
void TableFile::writeRecord(int64_t recno, const char* bytes) {
  if (recno < 1 || recno > count_) return;
  changed_ = true;
  noteFlag(recno, bytes);
  const size_t r = static_cast<size_t>(recordLength_);
  if (recno > diskCount_) {
    std::memcpy(appends_.data() + static_cast<size_t>(recno - diskCount_ - 1) * r, bytes, r);
    return;
  }
  if (recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) {
    putRecords(recno, bytes, 1);
    return;
  }
  char* slot = cache_.data() + static_cast<size_t>(recno - cacheFirst_) * r;
  // hold takes the slot's bytes to be the ones on disk. In the dirty range they are not, so such a
  // record stays on the dirty route.
  const bool inDirtyRange = recno >= dirtyFirst_ && recno < dirtyEnd_;
  if (cacheCount_ <= jumpRecords_ && !inDirtyRange) {
    hold(recno, slot, bytes);
    return;
  }
  if (!held_.empty()) dropHeld(recno, 1);  // the block's write-back writes it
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
  if (appendCount_ == appendCapacity_) flush();
  const size_t need = static_cast<size_t>(appendCount_ + 1) * recordLength_;
  if (appends_.size() < need) {
    const size_t cap = static_cast<size_t>(appendCapacity_) * recordLength_;
    // Doubles up to the full capacity, so a few appends stay cheap. With room for 100 records the
    // buffer grows 1, 2, 4 and so on to 64, then 100.
    appends_.resize(std::min(cap, std::max(need, appends_.size() * 2)));
  }
  std::memcpy(appends_.data() + static_cast<size_t>(appendCount_) * recordLength_, bytes,
              static_cast<size_t>(recordLength_));
  ++appendCount_;
  ++count_;
  // Keeps one flag per record, since deleted indexes this list by record number.
  if (flagsKnown_) deletedFlags_.push_back(bytes[0] == '*');
  changed_ = true;
}

// Writes the dirty range and the appended records. Held records stay in memory; close and pack
// write them with a separate call to writeHeld.
void TableFile::flush() {
  writeBack();
  if (appendCount_ == 0) return;
  putRecords(diskCount_ + 1, appends_.data(), appendCount_);
  diskCount_ += appendCount_;
  appendCount_ = 0;
}

Text TableFile::readMemo(const char* field) {
  if (!memo_) return Text();
  return memo_->read(memoFieldBlock(field));
}

// Returns the ten characters the caller has to store in the record's memo field. Blanks stand for
// no text.
std::string TableFile::writeMemo(std::string_view text) {
  if (text.empty() || !memo_) return std::string(10, ' ');
  return memoFieldText(memo_->append(text));
}

// A second call does nothing, so the destructor may follow an explicit close. An unchanged table
// gets no new header or end mark.
void TableFile::close() {
  if (!file_.isOpen()) return;
  flush();
  writeHeld();
  if (changed_) {
    writeHeader();
    const char eof = 0x1A;
    const uint64_t end = recordOffset(count_ + 1);
    // The end mark goes where the next record would start, and the file is cut right after it,
    // which removes leftovers of a longer file.
    if (!file_.writeAt(end, &eof, 1) || !file_.truncate(end + 1)) writeFailed();
    changed_ = false;
  }
  if (memo_) memo_->close();
  memo_.reset();
  if (!file_.close()) writeFailed();
}

// Moves the records not marked deleted to the front of the same file and copies their memo texts
// to a new memo file. Of records 1 to 5 with 2 deleted, the old 3, 4 and 5 become 2, 3 and 4.
void TableFile::pack() {
  flush();
  writeHeld();
  invalidateCache();
  // Record numbers are about to shift, so flags stored by number would be wrong.
  flagsKnown_ = false;
  deletedFlags_.clear();
  const std::string memoPath = memo_ ? memoPathFor(fileName_) : std::string();
  std::unique_ptr<MemoFile> rebuilt;
  if (memo_) {
    rebuilt = std::make_unique<MemoFile>();
    // Without a new memo file the records are still packed, and their memo fields keep pointing
    // into the old one.
    if (!rebuilt->create(memoPath + ".tmp")) rebuilt.reset();
  }
  const size_t r = static_cast<size_t>(recordLength_);
  std::vector<char> out(static_cast<size_t>(cacheCapacity_) * r);
  size_t outCount = 0;
  int64_t kept = 0;
  int64_t written = 0;
  for (int64_t recno = 1; recno <= count_; ++recno) {
    const char* rec = record(recno);
    if (rec[0] == '*') continue;
    // Memo fields are changed in this copy, not in the cached record. Writing in place is possible
    // because the output never gets ahead of recno, so no unread record is overwritten.
    char* dst = out.data() + outCount * r;
    std::memcpy(dst, rec, r);
    if (rebuilt) {
      for (const Field& f : fields_) {
        if (f.type != 'M') continue;
        const Text text = memo_->read(memoFieldBlock(dst + f.offset));
        const std::string field = text.empty() ? std::string(10, ' ') : memoFieldText(rebuilt->appendPacked(text));
        std::memcpy(dst + f.offset, field.data(), 10);
      }
    }
    ++kept;
    if (++outCount * r >= out.size()) {
      putRecords(written + 1, out.data(), static_cast<int64_t>(outCount));
      written += static_cast<int64_t>(outCount);
      outCount = 0;
    }
  }
  if (outCount > 0) putRecords(written + 1, out.data(), static_cast<int64_t>(outCount));
  const bool dropped = kept != count_;
  count_ = kept;
  diskCount_ = kept;
  // The cache still holds records under their old numbers.
  invalidateCache();
  changed_ = true;
  if (rebuilt) {
    rebuilt->finishPacked();
    // The old memo file is closed first: Windows replaces no file that is open. The records point
    // at the rebuilt blocks now, so the rebuilt file stays the table's memo file even when the
    // rename fails (under its temporary name).
    memo_->close();
    int err = 0;
    if (!renameFile(memoPath + ".tmp", memoPath, &err)) {
      raiseStoreError(errors::writeTable(memoPath, err));
    } else {
      rebuilt->file().setPath(memoPath);
    }
    memo_ = std::move(rebuilt);
  }
  if (dropped) {
    writeHeader();
    const char eof = 0x1A;
    const uint64_t end = recordOffset(count_ + 1);
    if (!file_.writeAt(end, &eof, 1) || !file_.truncate(end + 1)) writeFailed();
  }
}

}  // namespace av
