// The index side of a work area: building, opening and closing index files, keeping open indexes
// up to date when records are written, and DBSEEK.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tablestore/file_names.h"
#include "tablestore/index/index_work_files.h"
#include "tablestore/memory_budget.h"
#include "tablestore/host.h"
#include "tablestore/progress.h"
#include "tablestore/sizes.h"
#include "tablestore/restore.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/table/work_area.h"
#include "tablestore/io/own_files.h"

namespace av {

namespace {

constexpr size_t kSinkBlock = 1 << 20;

// Collects the sequentially written pages into large writes, and tells the progress how many of
// the index's keys the bytes written so far stand for.
class FileSink : public IndexSink {
 public:
  // progress may be nullptr (a write on a thread of its own reports nothing).
  FileSink(OsFile& file, RowProgress* progress, uint64_t bytes) : file_(file), progress_(progress), bytes_(bytes) {}
  void write(uint64_t offset, const char* data, size_t n) override {
    if (offset != start_ + buffer_.size()) {
      flush();
      start_ = offset;
    }
    buffer_.append(data, n);
    if (buffer_.size() >= kSinkBlock) flush();
  }
  uint64_t end() const { return start_ + buffer_.size(); }
  bool flush() {
    if (!buffer_.empty() && !file_.writeAt(start_, buffer_.data(), buffer_.size())) ok_ = false;
    start_ += buffer_.size();
    buffer_.clear();
    if (progress_) progress_->advanceToShare(start_, bytes_);
    return ok_;
  }

 private:
  OsFile& file_;
  RowProgress* progress_;
  uint64_t bytes_;  // all that writeNtx writes
  std::string buffer_;
  uint64_t start_ = 0;
  bool ok_ = true;
};

// Reads an index file through a few windows of kWindowBytes. An index file is read page by page in
// the order of its keys, and the file holds the pages level by level, so the reads go forward through
// each level at once: a read that no window holds and that lies within a window's length past the
// end of one moves that window on; any other takes a new window, or the least recently used.
class FileSource : public IndexSource {
 public:
  static constexpr size_t kWindowBytes = size_t(1) << 20;
  static constexpr size_t kWindows = 16;  // above the depth of any tree an index file holds in practice

  explicit FileSource(OsFile& file) : file_(file) {}
  bool read(uint64_t offset, char* data, size_t n) override {
    if (n > kWindowBytes) return readDirect(offset, data, n);
    Window* w = windowWith(offset, n);
    if (w == nullptr) {
      w = &windowFor(offset);
      size_t got = 0;
      w->bytes.resize(kWindowBytes);
      if (!file_.readAt(offset, w->bytes.data(), kWindowBytes, &got)) {
        w->bytes.clear();
        return false;
      }
      w->bytes.resize(got);
      w->start = offset;
      if (got < n) return false;
    }
    w->used = ++clock_;
    std::memcpy(data, w->bytes.data() + (offset - w->start), n);
    return true;
  }
  uint64_t size() override {
    const int64_t s = file_.size();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
  }

 private:
  struct Window {
    uint64_t start = 0;
    std::vector<char> bytes;
    uint64_t used = 0;
  };
  bool readDirect(uint64_t offset, char* data, size_t n) {
    size_t got = 0;
    return file_.readAt(offset, data, n, &got) && got == n;
  }
  Window* windowWith(uint64_t offset, size_t n) {
    for (Window& w : windows_) {
      if (!w.bytes.empty() && offset >= w.start && offset + n <= w.start + w.bytes.size()) return &w;
    }
    return nullptr;
  }
  Window& windowFor(uint64_t offset) {
    for (Window& w : windows_) {
      const uint64_t end = w.start + w.bytes.size();
      if (!w.bytes.empty() && offset >= end && offset < end + kWindowBytes) return w;
    }
    if (windows_.size() < kWindows) return windows_.emplace_back();
    return *std::min_element(windows_.begin(), windows_.end(),
                             [](const Window& a, const Window& b) { return a.used < b.used; });
  }

  OsFile& file_;
  std::vector<Window> windows_;
  uint64_t clock_ = 0;
};

// The pages of the index over its file from the start, then the file cut to their length; false
// when a write failed (the file's error tells why).
bool writeNtxFile(AreaIndex& index, RowProgress* progress) {
  FileSink sink(index.file, progress, index.keys->ntxBytes());
  index.keys->writeNtx(sink);
  bool ok = sink.flush();
  if (ok) ok = index.file.truncate(sink.end());
  return ok;
}

// An index file of this size or more is written beside the program's work when a core is free.
constexpr uint64_t kBackgroundNtxBytes = uint64_t(256) << 10;


std::string fitKey(std::string key, int width) {
  key.resize(static_cast<size_t>(width), ' ');
  return key;
}

// The key expressions the program writes: a field name, or upper(field name).
void parseKeyExpression(std::string_view text, const TableFile& table, AreaIndex* index) {
  std::string t;
  for (char c : text) {
    if (c == ' ') continue;
    t.push_back(lowerByte(c));
  }
  bool upper = false;
  if (t.size() > 7 && t.compare(0, 6, "upper(") == 0 && t.back() == ')') {
    upper = true;
    t = t.substr(6, t.size() - 7);
  }
  const int pos = table.fieldPos(t);
  if (pos > 0 && table.fields()[static_cast<size_t>(pos - 1)].type == 'C') {
    index->exprField = pos;
    index->exprUpper = upper;
  }
}

}  // namespace

std::string WorkArea::keyOf(AreaIndex& index, const char* record) {
  const int width = index.keys->keyWidth();
  if (index.exprField > 0) {
    const Field& f = table_->fields()[static_cast<size_t>(index.exprField - 1)];
    std::string_view bytes(record + f.offset, static_cast<size_t>(f.width));
    return fitKey(index.exprUpper ? UPPER(bytes) : std::string(bytes), width);
  }
  if (!index.block) return std::string(static_cast<size_t>(width), ' ');
  const Restore<const char*> current(rec_, record);
  return fitKey(index.block(), width);
}

void WorkArea::maintainIndexes(const char* before, const char* after, bool isNew) {
  for (auto& index : indexes_) {
    const std::string key = keyOf(*index, after);
    if (isNew) {
      awaitIndexFile(*index);
      index->keys->insert(key, static_cast<uint32_t>(recno_));
    } else {
      const std::string old = keyOf(*index, before);
      if (old == key) continue;
      awaitIndexFile(*index);
      index->keys->erase(old, static_cast<uint32_t>(recno_));
      index->keys->insert(key, static_cast<uint32_t>(recno_));
    }
    index->dirty = true;
  }
  orderPosValid_ = false;
}

// The pages are written over the file from its start, and the file is then cut to their length, so
// that an index file kept from an earlier build of this run is only read where the pages agree.
// An index too large for the layout's 32-bit page offsets is not written at all: its file is removed,
// so that no index file of that name is left wrong or stale, the area goes on with the index it holds,
// and the user is told.
//
// A large index kept in memory may be written on a thread of its own (inBackground): its entries
// and its file are then left alone until awaitIndexFile, which every change of the entries, every
// close and every rebuild calls first, and which raises a failed write on the program's thread.
void WorkArea::writeIndexFile(AreaIndex& index, bool inBackground) {
  awaitIndexFile(index);
  if (index.keys->ntxBytes() > IndexKeys::ntxByteLimit()) {
    dropIndexFile(index);
    return;
  }
  index.dirty = false;
  if (inBackground && !index.keys->onDisk() && index.keys->ntxBytes() >= kBackgroundNtxBytes &&
      index.writing.start([&index] { return writeNtxFile(index, nullptr); })) {
    return;
  }
  RowProgress progress("Writing index ", index.path, index.keys->size());
  if (!writeNtxFile(index, &progress)) indexWriteFailed(index);
}

void WorkArea::awaitIndexFile(AreaIndex& index) {
  if (index.writing.running() && !index.writing.finish()) indexWriteFailed(index);
}

bool IndexFileWrite::start(std::function<bool()> write) {
  if (running()) return false;
  ok_ = true;
  task_ = workers().tryStart(WorkerKind::indexWrite, [this, write = std::move(write)] { ok_ = write(); });
  return running();
}

bool IndexFileWrite::finish() {
  task_.join();  // rethrows what the write threw
  return ok_;
}

void WorkArea::dropIndexFile(AreaIndex& index) {
  index.file.dropFailedWrites();
  index.file.close();
  int err = 0;
  eraseUnlockedFile(index.path, &err);
  index.dirty = false;
  noticeUser(index.path + " was not written: the index needs " +
             sizeText(static_cast<int64_t>(index.keys->ntxBytes())) + ", more than the " +
             sizeText(static_cast<int64_t>(IndexKeys::ntxByteLimit())) +
             " an index file can address; the run goes on with the index in memory.");
}

// The file of an index whose write failed is removed, so that no index file is left half written;
// the area goes on with the entries it holds, and the write error is raised.
void WorkArea::indexWriteFailed(AreaIndex& index) {
  const int err = index.file.error();
  const std::string path = index.file.path();
  index.file.dropFailedWrites();
  index.file.close();
  int eraseError = 0;
  eraseUnlockedFile(index.path, &eraseError);
  index.dirty = false;
  raiseError(errors::writeTable(path, err));
}

void WorkArea::closeIndex(AreaIndex& index) {
  awaitIndexFile(index);
  if (index.dirty && index.file.isOpen()) writeIndexFile(index);
  index.file.close();
}

void WorkArea::createIndex(std::string_view name, std::string_view keyText, const KeyBlock& block, bool unique) {
  commit();
  int width = 0;
  {
    // The key of a blank record past the last gives the key's width.
    const Restore<const char*> blank(rec_, table_->blankRecord());
    const Restore<int64_t> past(recno_, table_->count() + 1);
    width = static_cast<int>(block().size());
  }
  if (width > kMaxKeyWidth) width = kMaxKeyWidth;
  if (width == 0) {
    raiseError(errors::keyWidth(std::string(keyText)));
    return;
  }

  const std::string path = withExtension(name, ".ntx");
  for (size_t k = 0; k < indexes_.size(); ++k) {
    if (indexes_[k]->path != path) continue;
    closeIndex(*indexes_[k]);
    if (order_ == indexes_[k].get()) order_ = nullptr;
    indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(k));
    break;
  }
  auto index = std::make_unique<AreaIndex>();
  index->path = path;
  if (!retryWhileFailing([&] { return index->file.recreate(path, true); },
                         [&] { return errors::createIndex(path, index->file.error()); })) {
    return;
  }
  index->block = block;
  parseKeyExpression(keyText, *table_, index.get());
  index->keys = newIndexKeys(path, std::string(keyText), width, unique);

  const int64_t count = table_->count();
  index->keys->reserve(count);
  const Field* keyField = nullptr;
  if (index->exprField > 0 && !index->exprUpper) {
    const Field& f = table_->fields()[static_cast<size_t>(index->exprField - 1)];
    if (f.width == width) keyField = &f;
  }
  bool keyIsField = keyField != nullptr;
  {
    RowProgress progress("Building index ", path, count);
    for (int64_t r = 1; r <= count; ++r) {
      progress.step();
      load(r);
      const std::string key = fitKey(block(), width);
      if (keyIsField) keyIsField = std::memcmp(key.data(), rec() + keyField->offset, key.size()) == 0;
      index->keys->add(key, static_cast<uint32_t>(r));
    }
  }
  index->keyIsField = keyIsField;
  index->keys->finish();
  writeIndexFile(*index, true);

  for (auto& other : indexes_) closeIndex(*other);
  indexes_.clear();
  endGather();
  order_ = index.get();
  indexes_.push_back(std::move(index));
  goTop();
}

// Every index build gets what is left of the indexes' share of the memory budget, but at least 16 MB
// or an eighth of the budget where that is less, so that runs are not tiny (the floor may pass the
// share); past it the build sorts in runs on disk.
std::unique_ptr<IndexKeys> WorkArea::newIndexKeys(const std::string& path, const std::string& keyText, int width,
                                                  bool unique) {
  const uint64_t floor = std::min(uint64_t(16) << 20, memoryBudget() / 8);
  auto keys = std::make_unique<IndexKeys>(keyText, width, unique);
  const uint64_t share = indexShare(), counted = indexBytesCounted();
  const uint64_t limit = std::max(floor, share > counted ? share - counted : 0);
  keys->limitMemory(indexWorkFiles(path), limit, pageCacheShare());
  return keys;
}

void WorkArea::clearIndexes() {
  commit();
  for (auto& index : indexes_) closeIndex(*index);
  indexes_.clear();
  endGather();
  order_ = nullptr;
  orderPosValid_ = false;
}

void WorkArea::addIndex(std::string_view name) {
  commit();
  const std::string path = withExtension(name, ".ntx");
  for (auto& index : indexes_)
    if (index->path == path) return;
  auto index = std::make_unique<AreaIndex>();
  index->path = path;
  while (true) {
    if (!index->file.open(path, true, table_->exclusive())) {
      if (raiseError(errors::openIndex(path, index->file.error())) != ErrorChoice::Retry) return;
      continue;
    }
    FileSource source(index->file);
    index->keys = IndexKeys::readNtx(source);
    if (index->keys) break;
    index->file.close();
    if (raiseError(errors::corruptIndex(path)) != ErrorChoice::Retry) return;
  }
  parseKeyExpression(index->keys->keyText(), *table_, index.get());
  const bool controls = order_ == nullptr;
  indexes_.push_back(std::move(index));
  if (controls) {
    endGather();
    order_ = indexes_.back().get();
    goTop();
  }
}

std::string WorkArea::orderKey() {
  if (!order_ || atPhantom()) return std::string();
  if (dirty_) return keyOf(*order_, rec());
  const int64_t pos = orderPosition();
  if (!orderPosExact_) return keyOf(*order_, rec());
  return order_->keys->keyAt(pos);
}

bool WorkArea::seek(std::string_view value) {
  commit();
  found_ = false;
  if (!order_) {
    raiseError(errors::notIndexed());
    return false;
  }
  const int width = order_->keys->keyWidth();
  const std::string_view search =
      value.size() > static_cast<size_t>(width) ? value.substr(0, static_cast<size_t>(width)) : value;
  const int64_t pos = order_->keys->seek(search);
  bof_ = false;
  if (pos < 0) {
    toPhantom();
    return false;
  }
  loadAt(pos);
  // The entry found begins with the value; one the filter moves the pointer to is tested again.
  if (filter_ && !passes()) {
    skipForward(1);
    if (atPhantom()) return false;
    const int64_t reached = orderPosition();
    if (!orderPosExact_ || !order_->keys->keyBeginsWith(reached, search)) {
      toPhantom();
      return false;
    }
  }
  found_ = true;
  eof_ = false;
  return true;
}

}  // namespace av
