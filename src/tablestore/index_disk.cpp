/*
 * Keeps index entries, each a fixed-width key and a four-byte record number, in work files and
 * reads them back through bounded buffers. A RunFile takes runs, each appended in index order
 * between beginRun and endRun; mergeInto then merges them into an EntryFile and finishes it. After
 * that, at finds entries by position through a cache that gives up its least recently used block
 * first.
 */
#include "tablestore/index_disk.h"

#include <algorithm>
#include <queue>

namespace av {

namespace {

constexpr size_t kBlockBytes = 64 << 10;
constexpr size_t kWriteBytes = 1 << 20;  // appended entries collected before one write

uint32_t recnoOf(const char* entry, int width) {
  const auto* p = reinterpret_cast<const unsigned char*>(entry + width);
  // The low byte comes first, so bytes 01 02 00 00 give 513; memcmp over them would put 256 before
  // 1.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Index order of two entries on disk: key bytes, then record number.
bool entryLess(const char* a, const char* b, int width) {
  const int c = std::memcmp(a, b, size_t(width));
  return c != 0 ? c < 0 : recnoOf(a, width) < recnoOf(b, width);
}

}  // namespace

// With a width of 10 an entry takes 14 bytes and a block holds 4681, so no entry straddles two
// blocks. The cache may grow to four blocks however small cacheBytes is.
EntryFile::EntryFile(std::unique_ptr<IndexWorkFile> file, int width, size_t cacheBytes)
    : file_(std::move(file)),
      entrySize_(size_t(width) + 4),
      perBlock_(int64_t(kBlockBytes / entrySize_)),
      maxBlocks_(std::max<size_t>(4, cacheBytes / kBlockBytes)) {}

void EntryFile::append(const char* entry) {
  if (count_ % perBlock_ == 0) fences_.insert(fences_.end(), entry, entry + entrySize_);
  pending_.insert(pending_.end(), entry, entry + entrySize_);
  ++count_;
  if (pending_.size() >= kWriteBytes) writePending();
}

void EntryFile::writePending() {
  if (pending_.empty()) return;
  file_->write(written_, pending_.data(), pending_.size());
  written_ += pending_.size();
  pending_.clear();
}

void EntryFile::finishAppending() {
  writePending();
  std::vector<char>().swap(pending_);
  fences_.shrink_to_fit();
}

int64_t EntryFile::blockEntries(int64_t b) const { return std::min(perBlock_, count_ - b * perBlock_); }

const char* EntryFile::block(int64_t b) {
  // The last block is already at the front of slots_, so the list needs no change.
  if (b == lastBlock_) return lastBytes_;
  auto found = where_.find(b);
  if (found != where_.end()) {
    slots_.splice(slots_.begin(), slots_, found->second);
  } else {
    if (slots_.size() < maxBlocks_) {
      slots_.push_front(Slot{b, std::vector<char>(kBlockBytes)});
    } else {
      slots_.splice(slots_.begin(), slots_, std::prev(slots_.end()));
      // The slot still names its old block here, so the map entry goes before the number is
      // overwritten.
      where_.erase(slots_.front().block);
      slots_.front().block = b;
    }
    Slot& s = slots_.front();
    file_->read(uint64_t(b) * uint64_t(perBlock_) * entrySize_, s.bytes.data(), size_t(blockEntries(b)) * entrySize_);
    where_[b] = slots_.begin();
  }
  lastBlock_ = b;
  lastBytes_ = slots_.front().bytes.data();
  return lastBytes_;
}

const char* EntryFile::at(int64_t pos) {
  const int64_t b = pos / perBlock_;
  return block(b) + size_t(pos - b * perBlock_) * entrySize_;
}

uint64_t EntryFile::memoryBytes() const { return fences_.capacity() + uint64_t(maxBlocks_) * kBlockBytes; }

RunFile::RunFile(std::unique_ptr<IndexWorkFile> file, int width)
    : file_(std::move(file)), width_(width), entrySize_(size_t(width) + 4) {}

void RunFile::beginRun() {
  // Pending bytes will precede this run in the file, so they count towards its offset.
  runs_.push_back(Run{written_ + pending_.size(), 0});
  inRun_ = 0;
}

void RunFile::append(const char* entry) {
  pending_.insert(pending_.end(), entry, entry + entrySize_);
  ++inRun_;
  if (pending_.size() >= kWriteBytes) writePending();
}

void RunFile::endRun() {
  runs_.back().count = inRun_;
  // mergeInto reads only from the file, so the run's tail must be written.
  writePending();
}

void RunFile::writePending() {
  if (pending_.empty()) return;
  file_->write(written_, pending_.data(), pending_.size());
  written_ += pending_.size();
  pending_.clear();
}

void RunFile::mergeInto(EntryFile& out, bool unique, size_t bufferBytes) {
  // Each run is read through its own buffer of whole entries, refilled when it is used up.
  struct Reader {
    uint64_t next;    // file offset of the first entry not yet read
    int64_t left;     // entries of the run not yet read
    std::vector<char> buf;
    size_t have = 0;  // entries in buf
    size_t pos = 0;   // the current entry in buf
  };
  // Sixteen runs sharing 4 MB get 256 KB each; with very many runs the 64 KB minimum can take the
  // total past bufferBytes.
  const size_t perRun = std::max<size_t>(kBlockBytes, bufferBytes / std::max<size_t>(1, runs_.size()));
  const size_t bufEntries = std::max<size_t>(1, perRun / entrySize_);
  std::vector<Reader> readers;
  for (const Run& r : runs_) readers.push_back(Reader{r.offset, r.count, {}, 0, 0});
  auto fill = [&](Reader& r) {
    const size_t n = size_t(std::min<int64_t>(r.left, int64_t(bufEntries)));
    r.buf.resize(n * entrySize_);
    if (n > 0) file_->read(r.next, r.buf.data(), n * entrySize_);
    r.next += n * entrySize_;
    r.left -= int64_t(n);
    r.have = n;
    r.pos = 0;
    return n > 0;
  };
  auto current = [&](size_t k) { return readers[k].buf.data() + readers[k].pos * entrySize_; };
  // priority_queue keeps the greatest on top, so the comparison is reversed to bring up the
  // smallest entry.
  auto later = [&](size_t a, size_t b) { return entryLess(current(b), current(a), width_); };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t k = 0; k < readers.size(); ++k)
    if (fill(readers[k])) heap.push(k);

  std::vector<char> last;
  while (!heap.empty()) {
    const size_t k = heap.top();
    // The run leaves the heap before its position moves, because the heap compares through
    // current.
    heap.pop();
    const char* e = current(k);
    // Equal keys arrive in record number order, so unique keeps the lowest; last is a copy because
    // fill overwrites the buffer.
    if (!unique || last.empty() || std::memcmp(last.data(), e, size_t(width_)) != 0) {
      out.append(e);
      if (unique) last.assign(e, e + entrySize_);
    }
    Reader& r = readers[k];
    if (++r.pos < r.have || fill(r)) heap.push(k);
  }
  out.finishAppending();
}

}  // namespace av
