// A work area: one open table with its record pointer, the end / begin / found flags, a filter and
// the open indexes. The current record is read in place from the table's buffers, and only when a
// field of it is first needed: a walk in index order that reads only the key field reads no record.
// The first change copies it into the area (the pending record), written when the pointer leaves it.
// At the phantom record (one past the last) fields read blank and changes are ignored.
// Its indexes are built, opened, closed and kept up to date here too, and DBSEEK searches them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/index/index.h"
#include "tablestore/number.h"
#include "tablestore/store.h"
#include "tablestore/table/table_file.h"
#include "tablestore/workers.h"

namespace av {

// The index file of a fresh build written on a worker, while the program goes on with the entries,
// which nothing changes until the write has been awaited (finish). The worker raises no errors:
// finish gives the outcome, and rethrows what the write threw.
class IndexFileWrite {
 public:
  IndexFileWrite() = default;
  IndexFileWrite(const IndexFileWrite&) = delete;
  IndexFileWrite& operator=(const IndexFileWrite&) = delete;
  // False, and nothing started, when the workers have no core free.
  bool start(std::function<bool()> write);
  bool running() const { return !task_.empty(); }
  // Waits for the write; false when it failed.
  bool finish();

 private:
  Task task_;  // waited for when the write is dropped
  bool ok_ = true;
};

// An index open in a work area, with what it takes to keep it up to date.
struct AreaIndex {
  std::string path;
  OsFile file;
  std::unique_ptr<IndexKeys> keys;
  KeyBlock block;     // from DBCREATEINDEX; empty for an index opened from its file
  int exprField = 0;  // the key expression read as "field" or "upper(field)"; 0 when not understood
  bool exprUpper = false;
  // Every entry's key is exactly the bytes of the C field exprField (checked while building), so an
  // area in this order can give that field from the entry without reading the record.
  bool keyIsField = false;
  bool dirty = false;      // entries changed since the file was written
  IndexFileWrite writing;  // last, so that it is awaited before the file and the entries go
};

class WorkArea {
 public:
  bool inUse() const { return table_ != nullptr; }
  TableFile& table() { return *table_; }

  // Takes the table, positioned at the top (or the phantom record for a fresh table).
  void attach(std::unique_ptr<TableFile> table, bool atPhantom = false);
  void close();

  // Moving.
  void goTop();
  void goTo(int64_t recno);
  void skip(int64_t n);
  bool eof() const { return eof_; }
  int64_t recno() const { return recno_; }
  bool found() const { return found_; }
  bool atPhantom() const { return recno_ > table_->count(); }

  // The controlling index's key of the current record: taken from the index entry the pointer
  // stands on, without reading the record, unless the record has changes not yet written; empty
  // without a controlling index or at the phantom record.
  std::string orderKey();

  // Fields (positions 1-based and valid).
  Text fieldText(int pos);
  std::string_view fieldView(int pos);  // in place; an M field's text is kept in memoText_
  Number fieldNum(int pos);
  void putText(int pos, std::string_view text);
  void putNum(int pos, const Number& value);
  const char* currentRecord() { return rec(); }

  // Changing.
  void append();
  void appendBytes(const char* bytes);  // a record built whole (imports); becomes the pending record
  void setDeleted(bool deleted);
  bool deleted() { return !atPhantom() && (rec_ ? rec_[0] == '*' : table_->deleted(recno_)); }
  void pack();
  void commit();  // writes the pending record

  // A walk in index order over a table worth gathering (TableFile::gatherWorthwhile): where the
  // current entry lies past the entries gathered, the records of the entries from it on are
  // gathered, as many as the table's gather block holds. Elsewhere it does nothing.
  void gatherAhead();
  // Gives the gather block back, at the end of such a walk.
  void endGather();

  // Scanning.
  void eval(const Action& action, const Condition& condition);
  void locate(const Condition& condition);
  void setFilter(const Condition& condition, std::string_view text);

  // Indexes.
  void createIndex(std::string_view name, std::string_view keyText, const KeyBlock& block, bool unique);
  void clearIndexes();
  void addIndex(std::string_view name);
  bool seek(std::string_view value);
  bool indexed() const { return order_ != nullptr; }

 private:
  void load(int64_t recno);
  // The current record's bytes, read from the table the first time they are needed after a move.
  const char* rec() {
    if (__builtin_expect(rec_ == nullptr, 0)) rec_ = table_->record(recno_);
    return rec_;
  }
  // The key field of the controlling index, from the current entry; nullptr when it must be read.
  const char* keyFieldFromIndex(int pos);
  void toPhantom();
  char* writable();
  bool passes();
  bool ordered() const { return order_ != nullptr || filter_ != nullptr; }
  // Index order positions: the entry of the current record, or where it would stand.
  int64_t orderPosition();
  void loadAt(int64_t pos);
  bool stepForward();
  bool stepBack();
  void skipForward(int64_t n);
  void skipBack(int64_t n);
  std::string keyOf(AreaIndex& index, const char* record);
  void maintainIndexes(const char* before, const char* after, bool isNew);
  // inBackground: a large index in memory may be written on a thread of its own (IndexFileWrite).
  void writeIndexFile(AreaIndex& index, bool inBackground = false);
  // Waits for the index's file write, if one runs, and raises its failure here.
  void awaitIndexFile(AreaIndex& index);
  std::unique_ptr<IndexKeys> newIndexKeys(const std::string& path, const std::string& keyText, int width, bool unique);
  void indexWriteFailed(AreaIndex& index);
  void dropIndexFile(AreaIndex& index);
  void closeIndex(AreaIndex& index);

  std::unique_ptr<TableFile> table_;
  int64_t recno_ = 1;
  bool eof_ = true;
  bool bof_ = false;
  bool found_ = false;
  const char* rec_ = nullptr;   // nullptr: not read yet since the last move
  std::string keyField_;        // the key field as given out by keyFieldFromIndex
  std::vector<char> current_;   // the pending record
  std::vector<char> original_;  // its bytes before the first change (for index maintenance)
  Text memoText_;               // the memo text last given out by fieldView
  bool dirty_ = false;
  bool isNew_ = false;
  Condition filter_;
  std::string filterText_;
  std::vector<std::unique_ptr<AreaIndex>> indexes_;
  AreaIndex* order_ = nullptr;
  int64_t orderPos_ = 0;
  bool orderPosValid_ = false;
  bool orderPosExact_ = false;
  // The entries of order_ whose records the table has gathered: [gatherFrom_, gatherEnd_).
  int64_t gatherFrom_ = 0;
  int64_t gatherEnd_ = 0;
  // The entries that the table's plan of batches covers, from planFrom_; none when planEnd_ is 0.
  int64_t planFrom_ = 0;
  int64_t planEnd_ = 0;
  int64_t planBatch_ = 1;  // entries per batch of the plan
};

// Bytes of a number in an N field; false (and asterisks) when it does not fit.
bool numberFieldBytes(const Number& value, const Field& field, char* out);
// The number an N field's bytes spell, with the field's width and decimals.
Number numberFromField(const char* bytes, const Field& field);

}  // namespace av
