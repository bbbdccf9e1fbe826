// An index: the ordered entries (key, record number) of one table, with the search rules of DBSEEK
// and the NTX file layout. Keys are compared as unsigned bytes over the whole key width, then by
// record number. This unit holds no files: the work area hands it a byte sink or source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace av {

struct IndexWorkFiles;

struct IndexSink {
  virtual ~IndexSink() = default;
  virtual void write(uint64_t offset, const char* data, size_t n) = 0;
};

struct IndexSource {
  virtual ~IndexSource() = default;
  // Reads n bytes at offset; false when the file is shorter or the read fails.
  virtual bool read(uint64_t offset, char* data, size_t n) = 0;
  virtual uint64_t size() = 0;
};

// The widest key an index holds, in bytes.
constexpr int kMaxKeyWidth = 256;

class IndexKeys {
 public:
  // REQUIRES: 1 <= keyWidth <= kMaxKeyWidth (std::invalid_argument otherwise). Keys longer than the width
  // are cut, shorter ones blank-filled, wherever a key is passed in.
  IndexKeys(std::string keyText, int keyWidth, bool unique);
  ~IndexKeys();
  IndexKeys(const IndexKeys&) = delete;
  IndexKeys& operator=(const IndexKeys&) = delete;

  const std::string& keyText() const;
  int keyWidth() const;
  bool unique() const;

  // Building: add the key of every record (exactly keyWidth bytes), in any order, then finish(),
  // which sorts and, when unique, keeps the entry with the lowest record number of each key.
  void add(std::string_view key, uint32_t recno);
  void finish();
  // Optional: room for n entries before adding them, so the entry list is not regrown.
  void reserve(int64_t n);
  // Optional, before adding: a build that would use more than `bytes` sorts its entries in runs
  // written to work files and merges them; the index is then read from its work file through a
  // cache of cacheBytes, in the same order and with the same unique rule as one kept in memory.
  void limitMemory(std::shared_ptr<IndexWorkFiles> files, uint64_t bytes, size_t cacheBytes);
  bool onDisk() const;

  int64_t size() const;
  uint32_t recnoAt(int64_t pos) const;
  std::string keyAt(int64_t pos) const;        // keyWidth bytes
  void copyKey(int64_t pos, char* out) const;  // keyAt into keyWidth bytes at out
  // First position whose key begins with prefix (a prefix longer than the width is cut); -1 when none.
  // Not const: many searches of the whole width on an unchanged index build a table that answers them.
  int64_t seek(std::string_view prefix);
  // First position whose (key, recno) is not below the given pair; size() when none.
  int64_t lowerBound(std::string_view key, uint32_t recno) const;
  bool keyBeginsWith(int64_t pos, std::string_view prefix) const;

  // Maintenance while the index is open: a record appended, or a record's key changed. An index read
  // from its work file is first brought back into memory whole (the program changes no open index).
  void insert(std::string_view key, uint32_t recno);
  void erase(std::string_view key, uint32_t recno);

  // The bytes that writeNtx writes.
  uint64_t ntxBytes() const;
  // The largest NTX file whose page offsets fit their 32 bits: 4 GiB. An index whose ntxBytes()
  // passes it cannot be written in the layout. The options of the thread's context may set a lower
  // one, so that tests reach the case with small files.
  static uint64_t ntxByteLimit();
  // The NTX layout: header page, then key pages; written in offset order.
  void writeNtx(IndexSink& sink) const;
  // nullptr when the header or a page is unreadable (the caller raises "Corruption detected").
  static std::unique_ptr<IndexKeys> readNtx(IndexSource& source);

  // The maximum entries per page for a key width: 54 for 8, 10 for 80, 2 for 254.
  static int maxEntriesPerPage(int keyWidth);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace av
