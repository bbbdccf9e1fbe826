#include "tablestore/table/table_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/system.h"
#include "tablestore/context.h"
#include "tablestore/file_names.h"
#include "tablestore/damaged_files.h"
#include "tablestore/files.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store_limits.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/text.h"
#include "tablestore/io/own_files.h"

namespace av {

namespace {

std::string memoPathFor(const std::string& tablePath) { return std::string(withoutExtension(tablePath)) + ".dbt"; }

}  // namespace

// A table still open here is closed while another error unwinds the stack: a failure of its own
// must not escape, nor be asked about.
TableFile::~TableFile() {
  if (!file_.isOpen()) return;
  const QuietErrors quiet;
  try {
    close();
  } catch (...) {
  }
}

void TableFile::finishFields() {
  // Byte 0 of a record is its deletion flag, so fields start at 1: widths 10 and 5 get offsets 1
  // and 11 and a record length of 16.
  int offset = 1;
  positions_.clear();
  bool memo = false;
  for (size_t k = 0; k < fields_.size(); ++k) {
    fields_[k].offset = offset;
    offset += fields_[k].width;
    // Positions count from 1, which leaves 0 for "not found". With duplicate names emplace keeps
    // the first field.
    positions_.emplace(fields_[k].name, static_cast<int>(k) + 1);
    if (fields_[k].type == 'M') memo = true;
  }
  recordLength_ = offset;
  headerLength_ = kHeaderPrefix + kDescriptorSize * static_cast<int>(fields_.size()) + kHeaderTerminator;
  // create decides by this value whether to make a memo file.
  version_ = memo ? 0x83 : 0x03;
  sizeBuffers();
}

// The buffers are sized to the record length here and allocated when first needed, so that
// opening a small table costs no more than its header.
void TableFile::sizeBuffers() {
  const size_t r = static_cast<size_t>(recordLength_);
  const StoreLimits& limits = options().storeLimits;
  blank_.assign(r, ' ');
  cacheCapacity_ = static_cast<int64_t>(std::max<size_t>(limits.scanBlockBytes / r, 1));
  jumpRecords_ = static_cast<int64_t>(std::max<size_t>(limits.jumpBlockBytes / r, 1));
  appendCapacity_ = static_cast<int64_t>(std::max<size_t>(limits.appendBlockBytes / r, 1));
  pendingLimit_ = limits.pendingBytes == kPendingBytesFromBudget ? pendingRecordShare() : limits.pendingBytes;
  flagTestsBeforeScan_ = limits.flagTestsBeforeScan;
  const size_t gatherBytes = limits.gatherBlockBytes == kGatherFromBudget ? gatherShare() : limits.gatherBlockBytes;
  gatherCapacity_ = static_cast<int64_t>(std::max<size_t>(gatherBytes / r, 1));
  gatherFromBytes_ = limits.gatherFromBytes == kGatherFromBudget ? gatherFrom() : limits.gatherFromBytes;
  cache_.clear();
  appends_.clear();
}

// The name is put in upper case but the keys are stored as the fields have them, so a field is
// found only if its own name is in upper case. Names of up to 10 characters are converted in the
// small buffer, longer ones in a string.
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

bool TableFile::writeHeader() {
  if (putHeader()) return true;
  writeFailed();
  return false;
}

bool TableFile::putHeader() {
  HeaderPrefix prefix;
  prefix.version = version_;
  prefix.count = count_;
  prefix.headerLength = headerLength_;
  prefix.recordLength = recordLength_;
  const sys::LocalDate today = sys::localDate();
  const auto h = encodePrefix(prefix, CalendarDate{today.year, today.month, today.day});
  unconfirmedWrites_ = true;
  return file_.writeAt(0, h.data(), h.size());
}

void TableFile::writeDescriptors() {
  const std::vector<unsigned char> d = encodeDescriptors(fields_);
  unconfirmedWrites_ = true;
  if (!file_.writeAt(kHeaderPrefix, d.data(), d.size())) writeFailed();
}

void TableFile::writeEnd() {
  const char eof = kEndOfFileMark;
  // The position where one more record would start is the byte just after the last one; the mark
  // goes there and the file is cut right behind it.
  const uint64_t end = recordOffset(count_ + 1);
  if (!file_.writeAt(end, &eof, 1) || !file_.truncate(end + 1)) writeFailed();
}

void TableFile::writeFailed(uint64_t refused, uint64_t refusedEnd) {
  const int err = file_.error();
  if (!damaged_) failure_ = err;
  // Rows past the first write given up that would have added to the file are lost; a rewrite of
  // rows the file holds leaves them as they were, and the header is written anew. In a file kept
  // from an earlier build every write counts: the bytes past it are the old ones.
  const int64_t length = file_.keptOldBytes() ? 0 : file_.size();
  uint64_t firstLost = UINT64_MAX;
  file_.dropFailedWritesFrom(static_cast<uint64_t>(headerLength_), length < 0 ? 0 : static_cast<uint64_t>(length),
                             &firstLost);
  if (refused != UINT64_MAX && refusedEnd > static_cast<uint64_t>(std::max<int64_t>(length, 0))) {
    firstLost = std::min(firstLost, refused);
  }
  if (firstLost != UINT64_MAX) wholeRows_ = std::min(wholeRows_, rowsBefore(firstLost));
  damaged_ = true;
  raiseError(errors::writeTable(file_.path(), err));
}

void TableFile::cutToWholeRows() {
  file_.dropFailedWrites();
  const int64_t before = count_;
  int64_t rows = std::min(count_, wholeRows_);
  const int64_t length = file_.size();
  if (length >= 0) rows = std::min(rows, rowsBefore(static_cast<uint64_t>(length)));
  const int64_t blanked = memo_ && memo_->damaged() ? blankLostMemos(&rows) : 0;
  count_ = diskCount_ = rows;
  appendCount_ = 0;
  cacheCount_ = 0;
  dirtyFirst_ = dirtyEnd_ = 0;
  pending_.clear();
  flags_.clear();
  pendingBytes_ = 0;
  flagsKnown_ = false;
  deletedFlags_.clear();
  dropGathered();
  // The header and the descriptors are written anew over bytes the file holds; without them the
  // file is emptied rather than left with a header of zeros.
  const uint64_t end = recordOffset(rows + 1);
  const std::vector<unsigned char> d = encodeDescriptors(fields_);  // and an end mark, left out here
  const bool headed = file_.truncate(end) && putHeader() &&
                      file_.writeAt(kHeaderPrefix, d.data(), d.size() - 1) && file_.flushWrites();
  const char eof = kEndOfFileMark;
  if (!headed) {
    file_.dropFailedWrites();
    rows = cutToHeaderOnDisk(rows);
  } else if (!file_.writeAt(end, &eof, 1) || !file_.flushWrites()) {
    file_.dropFailedWrites();
    file_.truncate(end);  // whole rows without the end mark
  }
  damaged_ = false;
  wholeRows_ = INT64_MAX;
  std::string details = writeFailureReason(osErrorCode(failure_));
  if (rows == 0) {
    details += "; it holds no rows";
  } else {
    details += "; it keeps its first " + groupedCount(static_cast<uint64_t>(rows)) + " of " +
               groupedCount(static_cast<uint64_t>(before)) + " rows, each whole";
    if (rows == before && tableWritesFailed_) details += ", some perhaps without their last changes";
  }
  if (blanked > 0) details += ", " + groupedCount(static_cast<uint64_t>(blanked)) + " memo texts lost";
  reportDamaged(fileName_, writeFailureReason(osErrorCode(failure_)), details + ".");
}

// Where the header cannot be written anew, the file is cut to the rows that the header on disk
// counts, when it describes this table and they are whole, or else emptied; returns the rows left.
int64_t TableFile::cutToHeaderOnDisk(int64_t rows) {
  unsigned char h[kHeaderPrefix];
  size_t got = 0;
  if (file_.readAt(0, h, sizeof h, &got) && got == sizeof h) {
    const HeaderPrefix onDisk = decodePrefix(h);
    if (onDisk.headerLength == headerLength_ && onDisk.recordLength == recordLength_ && onDisk.count <= rows &&
        file_.truncate(recordOffset(onDisk.count + 1))) {
      const char eof = kEndOfFileMark;
      if (!file_.writeAt(recordOffset(onDisk.count + 1), &eof, 1) || !file_.flushWrites()) {
        file_.dropFailedWrites();
        file_.truncate(recordOffset(onDisk.count + 1));
      }
      return onDisk.count;
    }
  }
  file_.truncate(0);
  return 0;
}

// Memo fields that name a block the memo file lost are made blank in the first `rows` records on
// disk, so that they read as empty texts; returns how many. Where that cannot be written, *rows
// becomes the rows before the first record that still names a lost text.
int64_t TableFile::blankLostMemos(int64_t* rowsLeft) {
  const int64_t rows = *rowsLeft;
  const uint32_t firstLost = memo_->firstLostBlock();
  const size_t r = static_cast<size_t>(recordLength_);
  std::vector<char> block(static_cast<size_t>(cacheCapacity_) * r);
  int64_t blanked = 0;
  for (int64_t first = 1; first <= rows; first += cacheCapacity_) {
    const int64_t n = std::min<int64_t>(cacheCapacity_, rows - first + 1);
    const size_t want = static_cast<size_t>(n) * r;
    size_t got = 0;
    if (!file_.readAt(recordOffset(first), block.data(), want, &got) || got < want) break;
    int64_t firstChanged = 0;
    int64_t blankedHere = 0;
    for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
      for (const Field& f : fields_) {
        char* field = block.data() + k * r + static_cast<size_t>(f.offset);
        if (f.type != 'M' || memoFieldBlock(field) < firstLost) continue;
        std::memset(field, ' ', 10);
        if (firstChanged == 0) firstChanged = first + static_cast<int64_t>(k);
        ++blankedHere;
      }
    }
    if (firstChanged == 0) continue;
    if (!file_.writeAt(recordOffset(first), block.data(), want) || !file_.flushWrites()) {
      file_.dropFailedWrites();
      *rowsLeft = firstChanged - 1;
      break;
    }
    blanked += blankedHere;
  }
  return blanked;
}

std::unique_ptr<TableFile> TableFile::create(const std::string& name, const std::vector<Field>& fields) {
  std::unique_ptr<TableFile> t(new TableFile());
  const std::string path = withExtension(name, ".dbf");
  t->fileName_ = path;
  t->fields_ = fields;
  t->finishFields();
  if (!retryWhileFailing([&] { return t->file_.recreate(path, true); },
                         [&] { return errors::createTable(path, t->file_.error()); })) {
    return nullptr;
  }
  t->exclusive_ = true;
  t->changed_ = t->file_.keptOldBytes();  // so that close cuts a kept file to the new length
  t->writeHeader();
  t->writeDescriptors();
  if (t->version_ == 0x83) {
    auto memo = std::make_unique<MemoFile>();
    if (!memo->create(memoPathFor(path))) {
      // Closing the file directly lets the destructor find nothing open, so no count or end mark
      // is written for the abandoned table.
      t->file_.close();
      return nullptr;
    }
    t->memo_ = std::move(memo);
  }
  return t;
}

std::unique_ptr<TableFile> TableFile::open(const std::string& name, bool exclusive) {
  const std::string path = withExtension(name, ".dbf");
  while (true) {
    std::unique_ptr<TableFile> t(new TableFile());
    t->fileName_ = path;
    t->exclusive_ = exclusive;
    std::optional<StoreError> failure;
    if (t->file_.open(path, true, exclusive)) {
      failure = t->readStructure();
      if (!failure) return t->openMemo(exclusive) ? std::move(t) : nullptr;
      t->file_.close();
    } else {
      const int err = t->file_.error();
      if (osErrorCode(err) == 32) {  // locked by another program: given up without a word
        countSilentFailure();
        return nullptr;
      }
      failure = errors::openTable(path, err);
    }
    if (raiseError(*failure) != ErrorChoice::Retry) return nullptr;
  }
}

// Errors are returned and not raised, so that open can close the file before it asks whether to
// retry.
std::optional<StoreError> TableFile::readStructure() {
  unsigned char h[kHeaderPrefix];
  size_t got = 0;
  const int64_t length = file_.size();
  if (!file_.readAt(0, h, sizeof h, &got)) return errors::readHeader(fileName_, file_.error());
  if (got < sizeof h) return errors::corruptTable(fileName_);
  const HeaderPrefix prefix = decodePrefix(h);
  std::vector<unsigned char> d(prefix.headerLength > kHeaderPrefix ? prefix.headerLength - kHeaderPrefix : 0);
  got = 0;
  if (!d.empty() && !file_.readAt(kHeaderPrefix, d.data(), d.size(), &got)) {
    return errors::readHeader(fileName_, file_.error());
  }
  const bool terminated = decodeDescriptors(d.data(), got, &fields_);
  finishFields();
  // The header may declare a longer record than the fields fill, but not a shorter one, or a field
  // would reach past its record. The test for less than 1 also guards the divisions below.
  if (!terminated || recordLength_ > prefix.recordLength || prefix.recordLength < 1) {
    return errors::corruptTable(fileName_);
  }
  recordLength_ = prefix.recordLength;
  headerLength_ = prefix.headerLength;
  sizeBuffers();
  // The count comes from the file's length, not from the header's count. With a header of 100
  // bytes, records of 20 and a length of 501, 401 / 20 gives 20; the end mark or a partial record
  // falls away in the division.
  count_ = length > headerLength_ ? (length - headerLength_) / recordLength_ : 0;
  diskCount_ = count_;
  return std::nullopt;
}

bool TableFile::openMemo(bool exclusive) {
  const bool memoField = std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.type == 'M'; });
  if (!memoField) return true;
  auto memo = std::make_unique<MemoFile>();
  if (!memo->open(memoPathFor(fileName_), exclusive)) return false;
  memo_ = std::move(memo);
  return true;
}

Text TableFile::readMemo(const char* field) {
  if (!memo_) return Text();
  return memo_->read(memoFieldBlock(field));
}

// An empty text takes no block and becomes a blank field. Otherwise the text always goes to a new
// block, and the caller has to store the returned 10 characters in the record.
std::string TableFile::writeMemo(std::string_view text) {
  if (text.empty() || !memo_) return std::string(10, ' ');
  return memoFieldText(memo_->append(text));
}

// A failed write raised on the way (Quit unwinds from it) leaves the table open, so that closing
// it again, quietly, cuts it back to its whole rows.
void TableFile::close() {
  if (!file_.isOpen()) return;
  flush();
  writePending();
  dropGathered();
  if (memo_) memo_->close();  // first: texts it lost blank their fields below
  const bool memoDamaged = memo_ && memo_->damaged();
  if (memoDamaged && failure_ == 0) failure_ = memo_->failure();
  if (changed_ && !damaged_) {
    writeHeader();
    if (!damaged_) writeEnd();
  }
  if (!damaged_ && (changed_ || memoDamaged) && !file_.flushWrites()) writeFailed();
  tableWritesFailed_ = damaged_;
  if (damaged_ || memoDamaged) cutToWholeRows();
  changed_ = false;
  memo_.reset();
  if (!file_.close()) raiseError(errors::writeTable(file_.path(), file_.error()));
}

void TableFile::pack() {
  flush();
  writePending();
  invalidateCache();
  dropGathered();
  flagsKnown_ = false;
  deletedFlags_.clear();
  const std::string memoPath = memo_ ? memoPathFor(fileName_) : std::string();
  std::unique_ptr<MemoFile> rebuilt;
  if (memo_) {
    rebuilt = std::make_unique<MemoFile>();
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
      raiseError(errors::writeTable(memoPath, err));
    } else {
      rebuilt->file().setPath(memoPath);
    }
    memo_ = std::move(rebuilt);
  }
  if (dropped) {
    writeHeader();
    writeEnd();
  }
}

}  // namespace av
