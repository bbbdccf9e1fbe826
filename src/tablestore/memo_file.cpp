/*
 * Keeps texts in a file of kMemoBlock-sized blocks, each text starting on a block boundary, ended
 * by 0x1A and named by its first block's number. Block 0 holds the header, which starts with the
 * next free block, so 0 can stand for no memo. append rewrites that number after each text, while
 * appendPacked moves only packedEnd_ and relies on a closing finishPacked to store it.
 */
#include "tablestore/memo_file.h"

#include <cstring>
#include <vector>

#include "tablestore/le.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

std::vector<unsigned char> headerBytes(uint32_t nextFree) {
  std::vector<unsigned char> h(kMemoBlock, 0);
  putLe32(h.data(), nextFree);
  putLe32(h.data() + 4, kMemoBlock);
  std::memcpy(h.data() + 8, "Tarvosk", 7);
  return h;
}

}  // namespace

bool MemoFile::create(const std::string& path) {
  while (!file_.create(path, true)) {
    if (raiseStoreError(errors::createMemo(path, file_.error())) != ErrorChoice::Retry) return false;
  }
  nextFree_ = 1;
  const std::vector<unsigned char> h = headerBytes(nextFree_);
  if (!file_.writeAt(0, h.data(), h.size())) raiseStoreError(errors::writeTable(path, file_.error()));
  return true;
}

bool MemoFile::open(const std::string& path, bool lock) {
  while (!file_.open(path, true, lock)) {
    if (raiseStoreError(errors::openMemo(path, file_.error())) != ErrorChoice::Retry) return false;
  }
  unsigned char h[8];
  size_t got = 0;
  // With no readable number in the header, the file's length gives it, rounded up to whole blocks:
  // one byte past two blocks gives 3, so new text lands behind what is there.
  if (!file_.readAt(0, h, sizeof h, &got) || got < 4) {
    nextFree_ = 1;
    const int64_t len = file_.size();
    if (len > 0) nextFree_ = static_cast<uint32_t>((len + kMemoBlock - 1) / kMemoBlock);
  } else {
    nextFree_ = getLe32(h);
  }
  if (nextFree_ == 0) nextFree_ = 1;
  return true;
}

Text MemoFile::read(uint32_t block) {
  Text out;
  if (block == 0 || !file_.isOpen()) return out;
  uint64_t off = static_cast<uint64_t>(block) * kMemoBlock;
  char buf[4096];
  while (true) {
    size_t got = 0;
    if (!file_.readAt(off, buf, sizeof buf, &got)) {
      raiseStoreError(errors::readRecord(file_.path(), file_.error()));
      return out;
    }
    const void* end = std::memchr(buf, 0x1A, got);
    if (end) {
      out.append(buf, static_cast<const char*>(end) - buf);
      return out;
    }
    out.append(buf, got);
    // A full buffer without 0x1A means the text goes on; a short one means the file ended first,
    // which ends the text too.
    if (got < sizeof buf) return out;
    off += got;
  }
}

void MemoFile::writeNextFree() {
  unsigned char n[4];
  putLe32(n, nextFree_);
  if (!file_.writeAt(0, n, 4)) raiseStoreError(errors::writeTable(file_.path(), file_.error()));
}

uint32_t MemoFile::append(std::string_view text) {
  const uint32_t block = nextFree_;
  std::string bytes(text);
  bytes.append("\x1A\x1A", 2);
  if (!file_.writeAt(static_cast<uint64_t>(block) * kMemoBlock, bytes.data(), bytes.size()))
    raiseStoreError(errors::writeTable(file_.path(), file_.error()));
  // Counts the text and one 0x1A: kMemoBlock - 1 bytes take one block, kMemoBlock bytes take two.
  // In the first case the second 0x1A spills into the next block, where the next memo overwrites
  // it.
  nextFree_ = block + static_cast<uint32_t>((text.size() + kMemoBlock) / kMemoBlock);
  writeNextFree();
  return block;
}

uint32_t MemoFile::appendPacked(std::string_view text) {
  const uint32_t block = static_cast<uint32_t>((packedEnd_ + kMemoBlock - 1) / kMemoBlock);
  std::string bytes(text);
  bytes.push_back('\x1A');
  const uint64_t off = static_cast<uint64_t>(block) * kMemoBlock;
  if (!file_.writeAt(off, bytes.data(), bytes.size())) raiseStoreError(errors::writeTable(file_.path(), file_.error()));
  packedEnd_ = off + bytes.size();
  return block;
}

void MemoFile::finishPacked() {
  nextFree_ = static_cast<uint32_t>((packedEnd_ + kMemoBlock - 1) / kMemoBlock);
  writeNextFree();
}

bool MemoFile::close() { return file_.close(); }

std::string memoFieldText(uint32_t block) {
  if (block == 0) return std::string(10, ' ');
  std::string digits = std::to_string(block);
  // A uint32_t has at most ten digits, so the padding cannot go below zero.
  return std::string(10 - digits.size(), ' ') + digits;
}

// Reads ten characters without needing a terminator; a blank field gives 0, and spaces are skipped
// even between digits.
uint32_t memoFieldBlock(const char* field) {
  uint32_t v = 0;
  for (int k = 0; k < 10; ++k) {
    const char c = field[k];
    if (c >= '0' && c <= '9') v = v * 10 + static_cast<uint32_t>(c - '0');
    else if (c != ' ' && v != 0) break;
  }
  return v;
}

}  // namespace av
