// A dBASE table file (.dbf) with its memo file, streamed through bounded buffers. The bytes of the
// header and the field descriptors are those of table_header.h.
//
// Records are read through a read-ahead block
// that starts at one record after a jump and doubles while the reads go on in sequence, and appended
// through a write block. A changed record that lies in a read block of a scan is written back with
// the block's other changes (the dirty range) when the block is replaced or flushed, so a pass that
// rewrites every record writes large blocks. A record changed after a jump stays pending in memory, up to
// a budget, with the bytes on disk it differs from, and written in record order at close or when
// the budget is reached; one changed and changed back (a mark and its recall) is not written at all.
// The header is rewritten at close only when the table changed.
//
// A walk in index order over a table too large to be read a record at a time gathers the records it
// is about to visit: their record numbers in ascending order, read in large sequential pieces into
// the gather block, which then serves them in whatever order the walk visits them. A mark or recall
// of a record in no block, where the table's deletion flags are known, is noted without reading the
// record, held like a changed record, and written as its one flag byte.
//
// What a record holds at every moment is, in this order: its bytes in the append block when it lies
// past the records on disk; else its bytes in the read block when it lies there; else its bytes in
// the gather block when it lies there; else its pending bytes; else the bytes on disk with its noted
// flag. The read and gather blocks agree with the held bytes and noted flags of every record in them. The read block
// agrees with the pending bytes of every record in it. A pending record's "replaced" bytes are always the bytes on
// disk: every write of records goes through putRecords, which writes what the records hold and drops their pending
// entries, and the writes of a file land in the order they are given. A read of records waits for the file's writes,
// and a write that failed is raised before the read, so nothing older than a failed write is ever read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tablestore/error.h"
#include "tablestore/io/os_file.h"
#include "tablestore/table/memo_file.h"
#include "tablestore/table/table_header.h"
#include "tablestore/text.h"

namespace av {

class TableFile {
 public:
  ~TableFile();
  // Create (replacing existing files) or open a table; raise their errors; nullptr when given up.
  // An open refused because another program has the file locked (osCode 32) is given up silently.
  static std::unique_ptr<TableFile> create(const std::string& name, const std::vector<Field>& fields);
  static std::unique_ptr<TableFile> open(const std::string& name, bool exclusive);

  // Writes appended records, the header when changed, the end-of-file mark, and closes the files.
  void close();

  const std::vector<Field>& fields() const { return fields_; }
  int fieldPos(std::string_view name) const;  // 1-based; 0 when absent
  int recordLength() const { return recordLength_; }
  int64_t count() const { return count_; }
  bool exclusive() const { return exclusive_; }
  bool hasMemo() const { return memo_ != nullptr; }
  const std::string& fileName() const { return fileName_; }
  const char* blankRecord() const { return blank_.data(); }

  // The bytes of record recno (1..count); valid until the next call on this table.
  const char* record(int64_t recno);
  // Whether record recno (1..count) is marked deleted. After many such tests of records outside the
  // buffers, the flags of the whole table are read in one sequential pass and kept up to date, so a
  // walk in index order that only tests the flag does not read every record on its own.
  bool deleted(int64_t recno);
  // Marks or recalls record recno (1..count) without reading it, where the record lies in no block and
  // the deletion flags are known (they are read, in one sequential pass, after some such changes):
  // the flag is noted and written at close, and a mark recalled before then is not written at all.
  // False where the record is to be read and written whole instead.
  bool setDeletedFlag(int64_t recno, bool deleted);
  // Writes record recno (1..count).
  void writeRecord(int64_t recno, const char* bytes);

  // Whether walks in an order of their own should gather this table's records: it is too large to
  // be read a record at a time at the speed of memory.
  bool gatherWorthwhile() const;
  // The records the gather block holds at most.
  int64_t gatherCapacity() const { return gatherCapacity_; }
  // Reads the records recnos (any order, at most gatherCapacity; those past the records on disk are
  // left out) into the gather block, replacing what it held, in ascending record order and in large
  // reads: neighbours closer than kGatherGapBytes are read in one piece with the bytes between them.
  void gather(std::vector<uint32_t> recnos);
  // A walk about to visit the records order, in that order, more than the gather block holds: each
  // run of the returned count of them is a batch (the gather block's bytes, less what the plan's
  // lists take). One pass over the table gathers batch 0 and writes every later batch, in record
  // order, into a work file (the table's name with ".sr3"), from which gatherBatch reads it back in
  // one piece. 0, with nothing gathered, where that cannot be done (the work file cannot be made or
  // written): the walk then gathers each batch from the table.
  int64_t gatherInBatches(std::vector<uint32_t> order);
  // Gathers batch b (from 1) of the plan; false where there is no such plan any more: a change of the
  // table since gives it up, as does a failed read of the work file.
  bool gatherBatch(size_t b);
  // Gives up the gather block and any plan of batches.
  void dropGathered();
  static constexpr size_t kGatherGapBytes = size_t(1) << 16;
  // Adds a record at count + 1 with the given bytes.
  void append(const char* bytes);
  // Writes buffered appends and changed records to the file.
  void flush();

  Text readMemo(const char* field);
  // Stores a memo text; returns the 10-character field value.
  std::string writeMemo(std::string_view text);

  // Drops the records marked deleted and rebuilds the memo file.
  void pack();

 private:
  TableFile() = default;
  // The steps of open: the header and the field descriptors read into this table (the error to
  // raise when they cannot be read or describe no table), then the memo file when a field needs it.
  std::optional<StoreError> readStructure();
  bool openMemo(bool exclusive);
  bool writeHeader();
  void writeDescriptors();
  void writeEnd();  // the end-of-file mark after the last record, and the file cut after it
  void finishFields();
  void sizeBuffers();
  void invalidateCache() {
    writeBack();
    cacheCount_ = 0;
  }
  bool loadBlock(int64_t recno);
  void writeBack();  // writes the changed records of the read block
  uint64_t recordOffset(int64_t recno) const {
    return static_cast<uint64_t>(headerLength_) + static_cast<uint64_t>(recno - 1) * recordLength_;
  }
  // A write of the table file failed: the writes kept after it are given up, the rows before the
  // first of them (or of the refused write [refused, refusedEnd)) that would have added to the file
  // are noted as the rows held whole, and the write error is raised.
  void writeFailed(uint64_t refused = UINT64_MAX, uint64_t refusedEnd = 0);
  int64_t rowsBefore(uint64_t offset) const {
    const uint64_t h = static_cast<uint64_t>(headerLength_);
    return offset <= h ? 0 : static_cast<int64_t>((offset - h) / static_cast<uint64_t>(recordLength_));
  }
  // At close after a failed write of the table or its memo file: the table cut back to the rows it
  // holds whole, memo fields of lost texts blank, and the table noted as damaged.
  void cutToWholeRows();
  int64_t blankLostMemos(int64_t* rows);
  int64_t cutToHeaderOnDisk(int64_t rows);
  bool putHeader();
  bool readDeletionFlags();
  // The gather block's slot of record recno, nullptr when it holds none.
  char* gatheredSlot(int64_t recno);
  void overlayGathered();  // the held bytes and noted flags over the gather block
  template <class RecnoAt, class Take>
  bool readAscending(size_t n, RecnoAt recnoAt, Take take);
  std::vector<uint32_t> onDisk(std::vector<uint32_t> recnos) const;
  // A change of the records on disk: a plan of batches would give older bytes.
  void dropPlan() { plan_.reset(); }
  // The noted flags over the records [first, first + n) of a block read from disk at bytes.
  void overlayFlags(int64_t first, char* bytes, int64_t n);
  void writeFlags();  // writes the noted flags, each as its one byte
  void dropFlags(int64_t first, int64_t n);
  // Notes record recno, now in the read block at slot, as pending bytes; writePending writes them.
  void notePending(int64_t recno, char* slot, const char* bytes);
  void writePending();
  // Writes n records from first on (what they hold now) and drops their pending entries; false, with
  // the write error raised, when the write fails.
  bool putRecords(int64_t first, const char* bytes, int64_t n);
  void dropPending(int64_t first, int64_t n);
  bool writesLanded();    // false, with the write error raised, when a write of the file failed
  void overlayPending();  // the pending bytes over the records of a freshly read block
  void noteFlag(int64_t recno, const char* bytes) {
    if (bytes[0] != '*' && bytes[0] != ' ') flagsPlain_ = false;
    if (flagsKnown_) deletedFlags_[static_cast<size_t>(recno - 1)] = bytes[0] == '*';
  }

  OsFile file_;
  std::unique_ptr<MemoFile> memo_;
  std::string fileName_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, int> positions_;
  int headerLength_ = 0;
  int recordLength_ = 1;
  unsigned char version_ = 0x03;
  int64_t count_ = 0;
  int64_t diskCount_ = 0;  // records in the file; the rest sit in the append block
  bool exclusive_ = true;
  bool changed_ = false;
  bool unconfirmedWrites_ = false;  // writes given since writesLanded last saw them all done
  bool damaged_ = false;            // a write of the table file failed
  int64_t wholeRows_ = INT64_MAX;   // after that, the rows before the first write given up
  int failure_ = 0;                 // the system's error of the first failed write
  bool tableWritesFailed_ = false;  // at close: the table file's own writes, not only the memo's
  std::vector<char> blank_;

  std::vector<char> cache_;
  int64_t cacheFirst_ = 1;
  int64_t cacheCount_ = 0;
  int64_t cacheCapacity_ = 1;  // records per read-ahead block at most
  int64_t jumpRecords_ = 1;    // records read after a jump; changes in such a block stay pending
  int64_t dirtyFirst_ = 0;     // changed records of the read block: [dirtyFirst_, dirtyEnd_)
  int64_t dirtyEnd_ = 0;
  std::vector<char> appends_;
  int64_t appendCount_ = 0;
  int64_t appendCapacity_ = 1;
  // A pending record: its bytes now, and the bytes it replaced over the range [lo, hi] outside which
  // the two agree.
  struct PendingRecord {
    std::string now;
    size_t lo = 0;
    size_t hi = 0;
    std::string replaced;
  };
  std::unordered_map<int64_t, PendingRecord> pending_;
  size_t pendingBytes_ = 0;
  size_t pendingLimit_ = 0;
  int64_t flagTestsBeforeScan_ = 0;
  std::vector<bool> deletedFlags_;  // one per record while flagsKnown_
  bool flagsKnown_ = false;
  int64_t flagTests_ = 0;  // deletion tests that had to read a record
  // Every flag byte is "*" or a blank, so a flag differs from the one on disk exactly when its
  // deletion mark does; only then are flags noted without the record.
  bool flagsPlain_ = true;
  // Noted flags of records whose flag byte on disk is the other one: record number to flag byte.
  // Each counts as kNotedFlagBytes against the held records' limit.
  static constexpr size_t kNotedFlagBytes = 48;
  std::unordered_map<int64_t, char> flags_;
  std::vector<char> gathered_;
  std::vector<uint32_t> gatheredRecnos_;  // ascending; slot k holds record gatheredRecnos_[k]
  int64_t gatherCapacity_ = 1;
  uint64_t gatherFromBytes_ = 0;
  struct GatherPlan {
    ~GatherPlan();  // removes the work file
    OsFile file;
    std::vector<std::vector<uint32_t>> batches;  // the record numbers of each batch, ascending
    std::vector<uint64_t> offsets;              // where each batch starts in the work file
  };
  std::unique_ptr<GatherPlan> plan_;
};

}  // namespace av
