// The entries of an index too large for its memory budget, kept in work files: sorted runs written
// while the keys are collected, merged into one file of sorted entries that is then read through a
// bounded cache of blocks. Callers see an entry as the key blank-filled to the key width, then the
// record number (4 bytes, little-endian), so plain byte comparison of keys gives the index order; in
// the files an entry is the key's length without trailing blanks (2 bytes), the record number and
// those key bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace av {

// A work file of one index. Failures are raised by the implementation as store errors.
struct IndexWorkFile {
  virtual ~IndexWorkFile() = default;  // removes the file
  virtual void write(uint64_t offset, const char* data, size_t n) = 0;
  virtual void read(uint64_t offset, char* data, size_t n) = 0;
};

// Makes the work files of one index: number 1 holds the runs, number 2 the merged entries.
struct IndexWorkFiles {
  virtual ~IndexWorkFiles() = default;
  virtual std::unique_ptr<IndexWorkFile> create(int number) = 0;
};

// Sorted entries in a work file. In memory: the first entry of every block, and at most the cache's
// bytes of blocks, the least recently used given up first.
class EntryFile {
 public:
  EntryFile(std::unique_ptr<IndexWorkFile> file, int width, size_t cacheBytes);

  // Building: the entries in order, then finishAppending.
  void append(const char* entry);
  void finishAppending();

  int64_t size() const { return count_; }
  size_t entrySize() const { return entrySize_; }
  // The entry at pos (0 <= pos < size()); valid until the next call of at or partition.
  const char* at(int64_t pos);
  // The first position whose entry is not `before`, where before holds for a leading part of the
  // positions and for no later one.
  template <class Before>
  int64_t partition(Before before);
  uint64_t memoryBytes() const;

 private:
  const char* block(int64_t b);
  int64_t blockEntries(int64_t b) const { return first_[size_t(b) + 1] - first_[size_t(b)]; }
  void closeBlock();

  std::unique_ptr<IndexWorkFile> file_;
  int width_;
  size_t entrySize_;
  int64_t maxPerBlock_;  // so that a block read back takes at most kSlotBytes
  int64_t count_ = 0;
  std::vector<char> fences_;       // the first entry of every block
  std::vector<int64_t> first_;     // the position of every block's first entry, then count_
  std::vector<uint64_t> offsets_;  // the file offset of every block, then the file's length
  std::vector<char> collected_;    // the block being appended
  int64_t collectedCount_ = 0;
  uint64_t written_ = 0;
  std::vector<char> packed_;  // a block as read, before it is unpacked
  size_t maxBlocks_;
  struct Slot {
    int64_t block;
    std::vector<char> bytes;
  };
  std::list<Slot> slots_;  // most recently used first
  std::unordered_map<int64_t, std::list<Slot>::iterator> where_;
  int64_t lastBlock_ = -1;
  const char* lastBytes_ = nullptr;
};

// Sorted runs of entries, one after the other in one work file.
class RunFile {
 public:
  RunFile(std::unique_ptr<IndexWorkFile> file, int width);
  void beginRun();
  void append(const char* entry);
  void endRun();
  size_t runs() const { return runs_.size(); }
  // Merges the runs in index order (key bytes, then record number) into out; with unique only the
  // first entry of each key, the one with the lowest record number. bufferBytes is shared out
  // between the runs' read buffers.
  void mergeInto(EntryFile& out, bool unique, size_t bufferBytes);

 private:
  void writeCollected();
  std::unique_ptr<IndexWorkFile> file_;
  int width_;
  size_t entrySize_;
  struct Run {
    uint64_t offset;
    uint64_t bytes;
  };
  std::vector<Run> runs_;
  std::vector<char> collected_;
  uint64_t written_ = 0;
};

template <class Before>
int64_t EntryFile::partition(Before before) {
  int64_t lo = 0, hi = int64_t(first_.size()) - 1;  // the first block whose first entry is not before
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (before(fences_.data() + size_t(mid) * entrySize_))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return 0;
  const int64_t b = lo - 1;
  const char* bytes = block(b);
  int64_t first = 1, last = blockEntries(b);  // entry 0 of the block is before
  while (first < last) {
    const int64_t mid = first + (last - first) / 2;
    if (before(bytes + size_t(mid) * entrySize_))
      first = mid + 1;
    else
      last = mid;
  }
  return first_[size_t(b)] + first;
}

}  // namespace av
