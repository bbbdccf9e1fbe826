#include "tablestore/table/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tablestore/context.h"
#include "tablestore/table/le.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/store_limits.h"

namespace av {

namespace {

// The header fills a whole block, so the first text starts at block 1, offset 512.
std::vector<unsigned char> headerBytes(uint32_t nextFree) {
  std::vector<unsigned char> h(kMemoBlock, 0);
  putLe32(h.data(), nextFree);
  putLe32(h.data() + 4, kMemoBlock);
  std::memcpy(h.data() + 8, "Tarvosk", 7);
  return h;
}

}  // namespace

bool MemoFile::create(const std::string& path) {
  if (!retryWhileFailing([&] { return file_.recreate(path, true); },
                         [&] { return errors::createMemo(path, file_.error()); })) {
    return false;
  }
  nextFree_ = 1;
  collected_.clear();
  headerUnwritten_ = false;
  const std::vector<unsigned char> h = headerBytes(nextFree_);
  if (!file_.writeAt(0, h.data(), h.size())) writeFailed();
  fileEnd_ = h.size();
  return true;
}

bool MemoFile::open(const std::string& path, bool lock) {
  if (!retryWhileFailing([&] { return file_.open(path, true, lock); },
                         [&] { return errors::openMemo(path, file_.error()); })) {
    return false;
  }
  unsigned char h[8];
  size_t got = 0;
  if (!file_.readAt(0, h, sizeof h, &got) || got < 4) {
    nextFree_ = 1;
    const int64_t len = file_.size();
    if (len > 0) nextFree_ = static_cast<uint32_t>((len + kMemoBlock - 1) / kMemoBlock);
  } else {
    nextFree_ = getLe32(h);
  }
  if (nextFree_ == 0) nextFree_ = 1;
  const int64_t len = file_.size();
  fileEnd_ = len > 0 ? static_cast<uint64_t>(len) : 0;
  collected_.clear();
  headerUnwritten_ = false;
  return true;
}

Text MemoFile::read(uint32_t block) {
  Text out;
  if (block == 0 || !file_.isOpen()) return out;
  uint64_t off = static_cast<uint64_t>(block) * kMemoBlock;
  if (!collected_.empty() && off + 4096 > collectedStart_ && !flush(true)) return out;
  if (!file_.flushWrites()) {  // the failure of an earlier write is raised before the read
    writeFailed();
    return out;
  }
  char buf[4096];
  while (true) {
    size_t got = 0;
    if (!file_.readAt(off, buf, sizeof buf, &got)) {
      raiseError(errors::readRecord(file_.path(), file_.error()));
      return out;
    }
    const void* end = std::memchr(buf, 0x1A, got);
    if (end) {
      out.append(buf, static_cast<const char*>(end) - buf);
      return out;
    }
    out.append(buf, got);
    if (got < sizeof buf) return out;
    off += got;
  }
}

// Adds text and its ending at offset to the collected bytes. A gap before it is filled with zeros when
// it lies past the end of the file, where it reads as zeros anyway; otherwise the collected bytes are
// written first, so that the gap keeps what the file holds.
void MemoFile::collect(uint64_t offset, std::string_view text, std::string_view ending) {
  const uint64_t collectedEnd = collectedStart_ + collected_.size();
  if (!collected_.empty() && (offset < collectedEnd || (offset > collectedEnd && collectedEnd < fileEnd_) ||
                              collected_.size() >= options().storeLimits.memoCollectBytes)) {
    flush();
  }
  if (collected_.empty()) collectedStart_ = offset;
  collected_.resize(static_cast<size_t>(offset - collectedStart_), '\0');
  collected_.append(text);
  collected_.append(ending);
}

bool MemoFile::flush(bool waitForFile) {
  bool ok = true;
  uint64_t refused = UINT64_MAX;
  if (!collected_.empty()) {
    ok = file_.writeAt(collectedStart_, collected_.data(), collected_.size());
    if (ok) fileEnd_ = std::max<uint64_t>(fileEnd_, collectedStart_ + collected_.size());
    if (!ok) refused = collectedStart_;
    collected_.clear();
  }
  if (ok && headerUnwritten_) {
    unsigned char n[4];
    putLe32(n, nextFree_);
    ok = file_.writeAt(0, n, 4);
    headerUnwritten_ = false;
  }
  if (ok && waitForFile) ok = file_.flushWrites();
  if (!ok) writeFailed(refused);
  return ok;
}

uint32_t MemoFile::append(std::string_view text) {
  const uint32_t block = nextFree_;
  collect(static_cast<uint64_t>(block) * kMemoBlock, text, std::string_view("\x1A\x1A", 2));
  nextFree_ = block + static_cast<uint32_t>((text.size() + kMemoBlock) / kMemoBlock);
  headerUnwritten_ = true;
  return block;
}

uint32_t MemoFile::appendPacked(std::string_view text) {
  // With a single 0x1A, 511 bytes fill their block exactly and nothing spills over: packedEnd_
  // goes from 512 to 1024, and the next text gets block 2.
  const uint32_t block = static_cast<uint32_t>((packedEnd_ + kMemoBlock - 1) / kMemoBlock);
  const uint64_t off = static_cast<uint64_t>(block) * kMemoBlock;
  collect(off, text, std::string_view("\x1A", 1));
  packedEnd_ = off + text.size() + 1;
  return block;
}

void MemoFile::finishPacked() {
  nextFree_ = static_cast<uint32_t>((packedEnd_ + kMemoBlock - 1) / kMemoBlock);
  headerUnwritten_ = true;
  flush();
}

bool MemoFile::close() {
  if (!file_.isOpen()) return true;
  bool flushed = flush();
  // A kept file may be longer than the texts written this time.
  if (flushed && file_.keptOldBytes() && !file_.truncate(fileEnd_)) {
    writeFailed();
    flushed = false;
  }
  if (flushed && !file_.flushWrites()) {
    writeFailed();
    flushed = false;
  }
  if (damaged_) cutToWholeTexts();
  if (!file_.close() && flushed) {
    raiseTableWriteError(file_);
    flushed = false;
  }
  return flushed && !damaged_;
}

void MemoFile::writeFailed(uint64_t refused) {
  const int err = file_.error();
  if (!damaged_) failure_ = err;
  uint64_t firstLost = UINT64_MAX;
  file_.dropFailedWritesFrom(kMemoBlock, 0, &firstLost);  // a kept header write loses no text
  wholeEnd_ = std::min({wholeEnd_, firstLost, refused});
  damaged_ = true;
  raiseError(errors::writeTable(file_.path(), err));
}

uint32_t MemoFile::firstLostBlock() const {
  if (wholeEnd_ == UINT64_MAX) return UINT32_MAX;
  return static_cast<uint32_t>((wholeEnd_ + kMemoBlock - 1) / kMemoBlock);
}

// The file is cut where the texts stop being whole and the header's next free block points past
// what is left, so that no text reads into zeros or bytes of a text half written.
void MemoFile::cutToWholeTexts() {
  file_.dropFailedWrites();
  collected_.clear();
  headerUnwritten_ = false;
  const int64_t length = file_.size();
  uint64_t end = length < 0 ? 0 : std::min({wholeEnd_, fileEnd_, static_cast<uint64_t>(length)});
  if (end < kMemoBlock) end = 0;  // not even the header is whole: the file is emptied
  bool ok = file_.truncate(end);
  if (ok && end > 0) {
    unsigned char n[4];
    putLe32(n, std::max<uint32_t>(1, static_cast<uint32_t>((end + kMemoBlock - 1) / kMemoBlock)));
    ok = file_.writeAt(0, n, 4) && file_.flushWrites();
  }
  if (!ok) file_.dropFailedWrites();
  fileEnd_ = end;
}

std::string memoFieldText(uint32_t block) {
  if (block == 0) return std::string(10, ' ');
  std::string digits = std::to_string(block);
  // The largest 32-bit number has 10 digits, so the padding cannot go negative.
  return std::string(10 - digits.size(), ' ') + digits;
}

// Reads exactly 10 characters, with no terminator needed. Blanks are passed over, and another
// non-digit ends the number once it is above zero: "      12x4" gives 12.
uint32_t memoFieldBlock(const char* field) {
  uint32_t v = 0;
  for (int k = 0; k < 10; ++k) {
    const char c = field[k];
    if (c >= '0' && c <= '9')
      v = v * 10 + static_cast<uint32_t>(c - '0');
    else if (c != ' ' && v != 0)
      break;
  }
  return v;
}

}  // namespace av
