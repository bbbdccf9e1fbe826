// The NTX file of an index: the header page and a B-tree of key pages written from the sorted
// entries, and read back into an index.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tablestore/index/index.h"
#include "tablestore/context.h"
#include "tablestore/table/le.h"

namespace av {

namespace {

// NTX layout. Header page: flags (2), version (2), root (4), free page (4), entry size (2), key width
// (2), decimals (2), maximum entries (2), half maximum (2) = 22; key text (256) at 22; unique flag at
// 278; descending flag at 280; condition text (256) at 282; zero from 538 to 1024.
constexpr size_t kPageSize = 1024;
constexpr uint16_t kFlagsPlain = 6;
constexpr size_t kHdrFlags = 0, kHdrVersion = 2, kHdrRoot = 4, kHdrFree = 8, kHdrEntrySize = 12, kHdrKeyWidth = 14,
                 kHdrDecimals = 16, kHdrMaxEntries = 18, kHdrHalf = 20, kHdrKeyText = 22, kHdrUnique = 278,
                 kKeyTextSize = 256;
// Key page: count (2), then (maximum + 1) 2-byte entry offsets, then the entries, each child page
// offset (4) + record number (4) + key bytes.
constexpr size_t kEntryHead = 4 + 4;
constexpr int kMaxDepth = 48;

}  // namespace

int IndexKeys::maxEntriesPerPage(int keyWidth) {
  int q = 1022 / (keyWidth + 10);
  return (q % 2 == 0 && q > 3) ? q - 2 : q - 1;
}

namespace {

// The shape of the B-tree written for n entries: level 0 holds the leaves; each level's pages share
// its items evenly, and the item between two neighbouring pages moves up to the next level.
struct Level {
  int64_t items;  // entries at this level, in key order
  int64_t pages;
  int64_t base;       // entries per page ...
  int64_t extra;      // ... plus one for the first `extra` pages
  int64_t firstPage;  // page number (offset / 1024) of the level's first page

  int64_t start(int64_t j) const { return j * base + std::min(j, extra) + j; }
  int64_t count(int64_t j) const { return base + (j < extra ? 1 : 0); }
};

std::vector<Level> treeShape(int64_t n, int maxEntries) {
  std::vector<Level> levels;
  int64_t nextPage = 1;
  for (;;) {
    Level l{};
    l.items = n;
    l.pages = n <= maxEntries ? 1 : (n + 1 + maxEntries) / (maxEntries + 1);
    int64_t inPages = n - (l.pages - 1);
    l.base = inPages / l.pages;
    l.extra = inPages % l.pages;
    l.firstPage = nextPage;
    nextPage += l.pages;
    levels.push_back(l);
    if (l.pages == 1) break;
    n = l.pages - 1;
  }
  return levels;
}

// Buffers consecutive pages and hands them to the sink in large writes.
class PageWriter {
 public:
  explicit PageWriter(IndexSink& sink) : sink_(sink), buf_(kBufferPages * kPageSize) {}
  char* next() {
    if (used_ == kBufferPages) flush();
    char* p = buf_.data() + used_ * kPageSize;
    std::memset(p, 0, kPageSize);
    ++used_;
    return p;
  }
  void flush() {
    if (used_ == 0) return;
    sink_.write(offset_, buf_.data(), used_ * kPageSize);
    offset_ += used_ * kPageSize;
    used_ = 0;
  }

 private:
  static constexpr size_t kBufferPages = 256;
  IndexSink& sink_;
  std::vector<char> buf_;
  size_t used_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace

namespace {
constexpr uint64_t kAddressableBytes = uint64_t(1) << 32;
}  // namespace

uint64_t IndexKeys::ntxByteLimit() {
  const uint64_t limit = options().ntxByteLimit;
  return limit != 0 ? limit : kAddressableBytes;
}

uint64_t IndexKeys::ntxBytes() const {
  uint64_t pages = 1;  // the header
  for (const Level& l : treeShape(size(), maxEntriesPerPage(keyWidth()))) pages += uint64_t(l.pages);
  return pages * kPageSize;
}

void IndexKeys::writeNtx(IndexSink& sink) const {
  const int width = keyWidth();
  const int maxEntries = maxEntriesPerPage(width);
  const size_t entrySize = size_t(width) + kEntryHead;
  const size_t firstEntry = 2 + 2 * size_t(maxEntries + 1);
  std::vector<Level> levels = treeShape(size(), maxEntries);
  const Level& root = levels.back();

  PageWriter out(sink);
  char* h = out.next();
  putLe16(h + kHdrFlags, kFlagsPlain);
  putLe16(h + kHdrVersion, 1);
  putLe32(h + kHdrRoot, uint32_t(root.firstPage * kPageSize));
  putLe32(h + kHdrFree, 0);
  putLe16(h + kHdrEntrySize, uint32_t(entrySize));
  putLe16(h + kHdrKeyWidth, uint32_t(width));
  putLe16(h + kHdrDecimals, 0);
  putLe16(h + kHdrMaxEntries, uint32_t(maxEntries));
  putLe16(h + kHdrHalf, uint32_t(maxEntries / 2));
  std::memcpy(h + kHdrKeyText, keyText().data(), std::min(keyText().size(), kKeyTextSize));
  h[kHdrUnique] = unique() ? 1 : 0;

  for (size_t L = 0; L < levels.size(); ++L) {
    const Level& lv = levels[L];
    for (int64_t j = 0; j < lv.pages; ++j) {
      char* page = out.next();
      int64_t first = lv.start(j), count = lv.count(j);
      putLe16(page, uint32_t(count));
      for (int s = 0; s <= maxEntries; ++s) putLe16(page + 2 + 2 * s, uint32_t(firstEntry + s * entrySize));
      for (int64_t t = 0; t <= count; ++t) {
        char* e = page + firstEntry + size_t(t) * entrySize;
        if (L > 0) putLe32(e, uint32_t((levels[L - 1].firstPage + first + t) * kPageSize));
        if (t == count) break;  // the last slot carries only the rightmost child
        // Map the item back through the lower levels to its place among the sorted entries.
        int64_t pos = first + t;
        for (size_t k = L; k > 0; --k) pos = levels[k - 1].start(pos + 1) - 1;
        putLe32(e + 4, recnoAt(pos));
        copyKey(pos, e + kEntryHead);
      }
    }
  }
  out.flush();
}

std::unique_ptr<IndexKeys> IndexKeys::readNtx(IndexSource& source) {
  uint64_t fileSize = source.size();
  if (fileSize < 2 * kPageSize) return nullptr;
  char h[kPageSize];
  if (!source.read(0, h, kPageSize)) return nullptr;
  const int width = static_cast<int>(getLe16(h + kHdrKeyWidth));
  if (getLe16(h + kHdrFlags) != kFlagsPlain || width < 1 || width > kMaxKeyWidth) return nullptr;
  int maxEntries = maxEntriesPerPage(width);
  const size_t entrySize = size_t(width) + kEntryHead;
  if (getLe16(h + kHdrEntrySize) != entrySize || getLe16(h + kHdrMaxEntries) != static_cast<uint32_t>(maxEntries))
    return nullptr;
  uint32_t rootOffset = getLe32(h + kHdrRoot);
  uint64_t pageCount = fileSize / kPageSize;
  if (rootOffset % kPageSize != 0 || rootOffset == 0 || rootOffset / kPageSize >= pageCount) return nullptr;

  size_t textLen = 0;
  while (textLen < kKeyTextSize && h[kHdrKeyText + textLen] != 0) ++textLen;
  auto index = std::make_unique<IndexKeys>(std::string(h + kHdrKeyText, textLen), width, h[kHdrUnique] == 1);
  // Entries are added in the order read and must come in index order (key bytes, then record number).
  std::string previous;
  uint32_t previousRecno = 0;
  auto inOrder = [&](std::string_view key, uint32_t recno) {
    const int c = previous.empty() ? 1 : std::memcmp(key.data(), previous.data(), key.size());
    if (c < 0 || (c == 0 && recno < previousRecno)) return false;
    previous.assign(key.data(), key.size());
    previousRecno = recno;
    return true;
  };

  // In-order walk of the tree; each page is read once and at most kMaxDepth pages are kept. A frame
  // visits the child of slot `next` (childDone tells whether that has happened), then emits entry
  // `next`; the last slot carries only the rightmost child.
  struct Frame {
    char page[kPageSize];
    int count = 0;
    int next = 0;
    bool childDone = false;
  };
  std::vector<bool> seen(size_t(pageCount), false);
  std::vector<std::unique_ptr<Frame>> stack;
  auto slot = [&](const Frame& f, int s) -> const char* {
    size_t off = getLe16(f.page + 2 + 2 * s);
    return off >= 2 && off + entrySize <= kPageSize ? f.page + off : nullptr;
  };
  auto push = [&](uint32_t offset) -> bool {
    if (offset == 0 || offset % kPageSize != 0 || offset / kPageSize >= pageCount) return false;
    if (seen[offset / kPageSize] || stack.size() >= size_t(kMaxDepth)) return false;
    seen[offset / kPageSize] = true;
    auto f = std::make_unique<Frame>();
    if (!source.read(offset, f->page, kPageSize)) return false;
    f->count = static_cast<int>(getLe16(f->page));
    if (f->count > maxEntries) return false;
    for (int s = 0; s <= f->count; ++s)
      if (slot(*f, s) == nullptr) return false;
    stack.push_back(std::move(f));
    return true;
  };
  if (!push(rootOffset)) return nullptr;
  while (!stack.empty()) {
    Frame& f = *stack.back();
    if (f.next > f.count) {
      stack.pop_back();
      continue;
    }
    const char* e = slot(f, f.next);
    uint32_t child = getLe32(e);
    if (child != 0 && !f.childDone) {
      f.childDone = true;
      if (!push(child)) return nullptr;
      continue;
    }
    if (f.next < f.count) {
      const std::string_view key(e + kEntryHead, size_t(width));
      if (!inOrder(key, getLe32(e + 4))) return nullptr;
      index->add(key, getLe32(e + 4));
    }
    ++f.next;
    f.childDone = false;
  }
  index->finish();
  return index;
}

}  // namespace av
