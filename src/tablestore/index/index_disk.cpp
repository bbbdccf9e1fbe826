/*
 * Keeps a sorted index on disk in two stages that share one packed entry format. A RunFile
 * collects entries already sorted by the caller into runs, and mergeInto feeds them in index order
 * to an EntryFile, whose append cuts them into blocks. finishAppending must come before any
 * lookup, because the block tables get their closing element there. Afterwards a position is
 * resolved to a block through first_, and the block is read, unpacked to fixed-size entries and
 * kept in a least-recently-used cache.
 */
#include "tablestore/index/index_disk.h"

#include <algorithm>

namespace av {

namespace {

constexpr size_t kBlockBytes = 64 << 10;  // packed bytes of one block at most
constexpr size_t kSlotBytes = 256 << 10;  // a block unpacked in the cache at most
constexpr size_t kWriteBytes = 1 << 20;   // run bytes collected before one write
constexpr size_t kPackedHead = 2 + 4;     // key length, record number

// Decoded to an integer because the stored bytes are little-endian: compared bytewise, 256 (00 01
// 00 00) would sort below 1 (01 00 00 00).
uint32_t recnoOf(const char* entry, int width) {
  const auto* p = reinterpret_cast<const unsigned char*>(entry + width);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Index order of two entries: key bytes, then record number.
bool entryLess(const char* a, const char* b, int width) {
  const int c = std::memcmp(a, b, size_t(width));
  return c != 0 ? c < 0 : recnoOf(a, width) < recnoOf(b, width);
}

size_t trimmedLength(const char* key, int width) {
  size_t n = size_t(width);
  while (n > 0 && key[n - 1] == ' ') --n;
  return n;
}

// Appends the packed form of an entry to out.
void pack(const char* entry, int width, std::vector<char>& out) {
  const size_t n = trimmedLength(entry, width);
  // With width 8, key "AB" and record 5 give 02 00 05 00 00 00 and then the two letters: 8 bytes
  // instead of 12. The length takes two bytes since a width of 256 does not fit in one.
  const char head[kPackedHead] = {char(n & 0xFF),   char(n >> 8),     entry[width],
                                  entry[width + 1], entry[width + 2], entry[width + 3]};
  out.insert(out.end(), head, head + kPackedHead);
  out.insert(out.end(), entry, entry + n);
}

size_t packedLength(const char* packed) {
  // The uint8_t casts stop a length byte of 128 or more from being sign-extended where char is
  // signed.
  return kPackedHead + (size_t(uint8_t(packed[0])) | (size_t(uint8_t(packed[1])) << 8));
}

// Unpacks the entry at packed into out (width + 4 bytes).
void unpack(const char* packed, int width, char* out) {
  const size_t n = packedLength(packed) - kPackedHead;
  std::memcpy(out, packed + kPackedHead, n);
  std::memset(out + n, ' ', size_t(width) - n);
  std::memcpy(out + width, packed + 2, 4);
}

}  // namespace

// At least four slots are kept, so a cacheBytes below 1 MiB still allows 1 MiB of unpacked blocks.
EntryFile::EntryFile(std::unique_ptr<IndexWorkFile> file, int width, size_t cacheBytes)
    : file_(std::move(file)),
      width_(width),
      entrySize_(size_t(width) + 4),
      maxPerBlock_(int64_t(kSlotBytes / entrySize_)),
      maxBlocks_(std::max<size_t>(4, cacheBytes / kSlotBytes)) {}

void EntryFile::append(const char* entry) {
  const size_t bytes = kPackedHead + trimmedLength(entry, width_);
  // Both limits are tested before the entry is added. The count limit matters for mostly blank
  // keys: at width 256 a blank key packs to 6 bytes but unpacks to 260, so a block stops at 1008
  // entries.
  if (collectedCount_ > 0 && (collected_.size() + bytes > kBlockBytes || collectedCount_ == maxPerBlock_)) closeBlock();
  if (collectedCount_ == 0) {
    // The fence is stored unpacked, so partition can pick a block without reading the file.
    fences_.insert(fences_.end(), entry, entry + entrySize_);
    first_.push_back(count_);
    offsets_.push_back(written_);
  }
  pack(entry, width_, collected_);
  ++collectedCount_;
  ++count_;
}

void EntryFile::closeBlock() {
  file_->write(written_, collected_.data(), collected_.size());
  written_ += collected_.size();
  collected_.clear();
  collectedCount_ = 0;
}

void EntryFile::finishAppending() {
  if (collectedCount_ > 0) closeBlock();
  // The closing elements let block b be measured as element b + 1 minus element b, the last block
  // included.
  first_.push_back(count_);
  offsets_.push_back(written_);
  std::vector<char>().swap(collected_);
  fences_.shrink_to_fit();
  first_.shrink_to_fit();
  offsets_.shrink_to_fit();
}

const char* EntryFile::block(int64_t b) {
  // The last block used is already at the front of the list, so skipping the splice leaves the
  // order right.
  if (b == lastBlock_) return lastBytes_;
  auto found = where_.find(b);
  if (found != where_.end()) {
    slots_.splice(slots_.begin(), slots_, found->second);
  } else {
    if (slots_.size() < maxBlocks_) {
      slots_.push_front(Slot{b, {}});
    } else {
      // The least recently used slot is recycled along with its buffer, which is why an entry
      // pointer from an earlier call may not be kept.
      slots_.splice(slots_.begin(), slots_, std::prev(slots_.end()));
      where_.erase(slots_.front().block);
      slots_.front().block = b;
    }
    Slot& s = slots_.front();
    const size_t bytes = size_t(offsets_[size_t(b) + 1] - offsets_[size_t(b)]);
    packed_.resize(bytes);
    file_->read(offsets_[size_t(b)], packed_.data(), bytes);
    s.bytes.resize(size_t(blockEntries(b)) * entrySize_);
    const char* in = packed_.data();
    for (int64_t k = 0; k < blockEntries(b); ++k) {
      unpack(in, width_, s.bytes.data() + size_t(k) * entrySize_);
      in += packedLength(in);
    }
    where_[b] = slots_.begin();
  }
  lastBlock_ = b;
  lastBytes_ = slots_.front().bytes.data();
  return lastBytes_;
}

const char* EntryFile::at(int64_t pos) {
  int64_t b = lastBlock_;
  if (b < 0 || pos < first_[size_t(b)] || pos >= first_[size_t(b) + 1]) {
    // With first_ = {0, 100, 250}, position 100 finds index 2 and so block 1; the closing 250 is
    // left out of the search.
    b = int64_t(std::upper_bound(first_.begin(), first_.end() - 1, pos) - first_.begin()) - 1;
  }
  return block(b) + size_t(pos - first_[size_t(b)]) * entrySize_;
}

uint64_t EntryFile::memoryBytes() const {
  // Counts the cache at its full allowance, even while few blocks are loaded.
  return fences_.capacity() + (first_.capacity() + offsets_.capacity()) * 8 + uint64_t(maxBlocks_) * kSlotBytes;
}

RunFile::RunFile(std::unique_ptr<IndexWorkFile> file, int width)
    : file_(std::move(file)), width_(width), entrySize_(size_t(width) + 4) {}

void RunFile::beginRun() { runs_.push_back(Run{written_ + collected_.size(), 0}); }

void RunFile::append(const char* entry) {
  pack(entry, width_, collected_);
  if (collected_.size() >= kWriteBytes) writeCollected();
}

void RunFile::endRun() {
  // Flushing first makes written_ the end of this run, so the subtraction yields its packed
  // length.
  writeCollected();
  runs_.back().bytes = written_ - runs_.back().offset;
}

void RunFile::writeCollected() {
  if (collected_.empty()) return;
  file_->write(written_, collected_.data(), collected_.size());
  written_ += collected_.size();
  collected_.clear();
}

void RunFile::mergeInto(EntryFile& out, bool unique, size_t bufferBytes) {
  // Each run is read through its own buffer; the entry at its front is unpacked into cur.
  struct Reader {
    uint64_t next;  // file offset of the first byte not yet read
    uint64_t left;  // bytes of the run not yet read
    std::vector<char> buf;
    size_t have = 0, pos = 0;
    std::vector<char> cur;
  };
  // Many runs can exceed bufferBytes: 1 MiB over 32 runs would be 32 KiB each, raised to 64 KiB, 2
  // MiB in all. The minimum also guarantees that a whole packed entry fits in a buffer.
  const size_t perRun = std::max<size_t>(kBlockBytes, bufferBytes / std::max<size_t>(1, runs_.size()));
  std::vector<Reader> readers;
  for (const Run& r : runs_)
    readers.push_back(Reader{r.offset, r.bytes, std::vector<char>(perRun), 0, 0, std::vector<char>(entrySize_)});
  // Makes `need` unread bytes contiguous at pos, moving the remainder to the front before
  // refilling; false means the run has ended.
  auto ensure = [&](Reader& r, size_t need) {
    if (r.have - r.pos >= need) return true;
    std::memmove(r.buf.data(), r.buf.data() + r.pos, r.have - r.pos);
    r.have -= r.pos;
    r.pos = 0;
    const size_t n = size_t(std::min<uint64_t>(r.left, r.buf.size() - r.have));
    if (n > 0) file_->read(r.next, r.buf.data() + r.have, n);
    r.next += n;
    r.left -= n;
    r.have += n;
    return r.have >= need;
  };
  auto advance = [&](Reader& r) {
    // The head must be present before the entry's length can be read from it, hence two steps.
    if (!ensure(r, kPackedHead) || !ensure(r, packedLength(r.buf.data() + r.pos))) return false;
    unpack(r.buf.data() + r.pos, width_, r.cur.data());
    r.pos += packedLength(r.buf.data() + r.pos);
    return true;
  };
  // A binary heap of the runs by their front entries, smallest first.
  std::vector<size_t> heap;
  auto less = [&](size_t a, size_t b) { return entryLess(readers[a].cur.data(), readers[b].cur.data(), width_); };
  auto siftDown = [&](size_t i) {
    for (;;) {
      size_t smallest = i;
      const size_t l = 2 * i + 1, r = l + 1;
      if (l < heap.size() && less(heap[l], heap[smallest])) smallest = l;
      if (r < heap.size() && less(heap[r], heap[smallest])) smallest = r;
      if (smallest == i) return;
      std::swap(heap[i], heap[smallest]);
      i = smallest;
    }
  };
  for (size_t k = 0; k < readers.size(); ++k)
    if (advance(readers[k])) heap.push_back(k);
  for (size_t i = heap.size() / 2; i-- > 0;) siftDown(i);

  std::vector<char> last;
  while (!heap.empty()) {
    Reader& r = readers[heap[0]];
    // Equal keys leave the heap by ascending record number, so the first one seen is the one to
    // keep.
    if (!unique || last.empty() || std::memcmp(last.data(), r.cur.data(), size_t(width_)) != 0) {
      out.append(r.cur.data());
      if (unique) last = r.cur;
    }
    if (!advance(r)) {
      // An exhausted run gives its place to the last heap element; the sift below restores the
      // order in either case.
      heap[0] = heap.back();
      heap.pop_back();
    }
    if (!heap.empty()) siftDown(0);
  }
  out.finishAppending();
}

}  // namespace av
