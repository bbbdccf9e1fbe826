// The memo file (.dbt) beside a table with memo fields: blocks of 512 bytes, block 0 the header.
//
//   OFFSET SIZE DESCRIPTION
//   0      4    number of the next free block (little-endian)
//   4      4    block size, 512 (little-endian)
//   8      7    "Tarvosk"
//   15     497  zero
//
// A text of L bytes is written at the start of the next free block followed by 0x1A 0x1A and takes
// floor((L + 512) / 512) blocks; blocks are never reused. A text reads up to its first 0x1A.
// Appended texts are collected and written in large writes, with the header, before a read that
// may reach them, when they reach their budget, and at close; the bytes between two texts past the
// old end of the file are zero either way, so the file is the one that single writes would make. A
// read raises a failed write of the file before it reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tablestore/io/os_file.h"
#include "tablestore/text.h"

namespace av {

constexpr uint32_t kMemoBlock = 512;

class MemoFile {
 public:
  // Both raise their store error through the handler while it answers Retry; false when given up.
  bool create(const std::string& path);
  bool open(const std::string& path, bool lock);

  Text read(uint32_t block);
  // Appends a non-empty text; returns its first block.
  uint32_t append(std::string_view text);
  // Pack: appends text and one 0x1A at the first block after the end of the file so far.
  uint32_t appendPacked(std::string_view text);
  // Pack: writes the header of a rebuilt file (next free block = length / 512 rounded up).
  void finishPacked();

  // Writes the collected texts and the header; false (and the write error raised) on failure.
  bool flush(bool waitForFile = false);  // waitForFile: the bytes are read next
  // After a failed write: cut back to the texts written whole, with a header that agrees.
  bool close();
  // Whether a write of the file failed; texts from firstLostBlock() on were not kept then.
  bool damaged() const { return damaged_; }
  int failure() const { return failure_; }  // the system's error of the first failed write
  uint32_t firstLostBlock() const;
  OsFile& file() { return file_; }
  const std::string& path() const { return file_.path(); }

 private:
  void collect(uint64_t offset, std::string_view text, std::string_view ending);
  // Gives up the writes kept after a failure, notes where the texts stop being whole (at `refused`
  // too: texts whose write was refused), and raises the write error.
  void writeFailed(uint64_t refused = UINT64_MAX);
  void cutToWholeTexts();
  OsFile file_;
  std::string collected_;  // texts not yet written, from collectedStart_ on
  uint64_t collectedStart_ = 0;
  uint64_t fileEnd_ = 0;  // the length of the file as written so far
  bool headerUnwritten_ = false;
  uint32_t nextFree_ = 1;
  uint64_t packedEnd_ = kMemoBlock;
  bool damaged_ = false;
  int failure_ = 0;
  uint64_t wholeEnd_ = UINT64_MAX;  // texts that start before it were written whole
};

// The 10-character memo field for a block: the number right-aligned, or 10 blanks for block 0.
std::string memoFieldText(uint32_t block);
// The block a memo field names; 0 for blanks.
uint32_t memoFieldBlock(const char* field);

}  // namespace av
