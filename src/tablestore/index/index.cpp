// The index's entries (key, record number) in key order, in memory (index_entry.h, the key tails in
// an arena of 1 MB blocks; a key of width w costs at most w + 12 bytes) or, past a memory limit, in
// a work file (index_disk.h).
#include "tablestore/index/index.h"

#include "platform/system.h"
#include "tablestore/index/index_disk.h"
#include "tablestore/index/index_entry.h"
#include "tablestore/index/parallel_sort.h"
#include "tablestore/table/le.h"
#include "tablestore/memory_budget.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace av {

namespace {

using namespace index_entry;

constexpr int kArenaBlockBits = 20;  // 1 MB blocks; a key tail never straddles two blocks
constexpr uint64_t kArenaBlockSize = uint64_t(1) << kArenaBlockBits;

}  // namespace

struct IndexKeys::Impl {
  std::string keyText;
  int width;
  bool unique;
  std::vector<Entry> entries;
  // Searches of the whole key width are exact lookups; after many of them on an unchanged index,
  // they go through a hash table of the first position of every distinct key (position + 1; 0 empty).
  std::vector<uint32_t> exactSlots;
  bool exactValid = false;
  int64_t fullWidthSeeks = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  uint64_t arenaUsed = 0;  // offset of the next free byte in the arena
  // A build limited in memory (memoryLimit > 0) sorts runs of runEntries entries into work file 1
  // when it would pass the limit; finish merges them into work file 2, which the index is then read
  // from (disk), unless the merged entries fit the limit after all.
  std::shared_ptr<IndexWorkFiles> workFiles;
  uint64_t memoryLimit = 0;
  size_t cacheBytes = 0;
  size_t runEntries = 0;
  std::unique_ptr<RunFile> runs;
  std::unique_ptr<EntryFile> disk;
  int64_t accounted = 0;  // the bytes this index has counted against the budget

  uint64_t memoryBytes() const {
    if (disk) return disk->memoryBytes();
    return entries.capacity() * sizeof(Entry) + blocks.size() * kArenaBlockSize +
           exactSlots.capacity() * sizeof(uint32_t);
  }
  void account() {
    const int64_t now = int64_t(memoryBytes());
    countIndexBytes(now - accounted);
    accounted = now;
  }
  bool overLimit() const { return memoryLimit > 0 && (entries.size() >= runEntries || arenaUsed >= memoryLimit / 2); }
  // The disk form of an entry: the key blank-filled to the width, then the record number.
  void rawEntry(const Entry& e, char* out) const {
    copyKey(e, out);
    putLe32(out + width, e.recno);
  }
  int64_t count() const { return disk ? disk->size() : int64_t(entries.size()); }
  uint32_t recnoAt(int64_t pos) const { return disk ? getLe32(disk->at(pos) + width) : entries[size_t(pos)].recno; }
  void copyKeyAt(int64_t pos, char* out) const {
    if (disk)
      std::memcpy(out, disk->at(pos), size_t(width));
    else
      copyKey(entries[size_t(pos)], out);
  }
  void spillRun();
  void mergeRuns();
  // Back into memory, for changes of an index read from disk (the program makes none).
  void loadFromDisk() {
    if (!disk) return;
    std::unique_ptr<EntryFile> file = std::move(disk);
    entries.reserve(size_t(file->size()));
    for (int64_t pos = 0; pos < file->size(); ++pos) {
      const char* e = file->at(pos);
      entries.push_back(makeEntry(std::string_view(e, size_t(width)), getLe32(e + width)));
    }
    memoryLimit = 0;
    account();
  }

  const char* tailOf(const Entry& e) const {
    uint64_t off = e.tailOffset();
    return blocks[off >> kArenaBlockBits].get() + (off & (kArenaBlockSize - 1));
  }

  uint64_t storeTail(const char* data, size_t n) {
    if (n == 0) return 0;
    uint64_t within = arenaUsed & (kArenaBlockSize - 1);
    if (within + n > kArenaBlockSize) arenaUsed += kArenaBlockSize - within;
    // A tail that ends a block exactly leaves the next offset at a block not yet allocated.
    if ((arenaUsed >> kArenaBlockBits) >= blocks.size()) blocks.emplace_back(new char[kArenaBlockSize]);
    uint64_t off = arenaUsed;
    std::memcpy(blocks[off >> kArenaBlockBits].get() + (off & (kArenaBlockSize - 1)), data, n);
    arenaUsed += n;
    return off;
  }

  // The key cut or blank-filled to the width, as a probe (the tail points into key).
  Probe probe(std::string_view key) const {
    size_t len = std::min(key.size(), size_t(width));
    size_t trimmed = trimmedLength(key.data(), len);
    Probe p{prefixWord(key.data(), trimmed), key.data() + kPrefixBytes, 0};
    if (trimmed > size_t(kPrefixBytes)) p.tailLen = trimmed - kPrefixBytes;
    return p;
  }

  Entry makeEntry(std::string_view key, uint32_t recno) {
    Probe p = probe(key);
    uint64_t off = storeTail(p.tail, p.tailLen);
    Entry e;
    e.wordHi = uint32_t(p.word >> 32);
    e.wordLo = uint32_t(p.word);
    e.recno = recno;
    e.tailLo = uint32_t(off);
    e.tailHi = uint16_t(off >> 32);
    e.tailLen = uint16_t(p.tailLen);
    return e;
  }

  int compareKey(const Entry& a, const Entry& b) const {
    uint64_t wa = a.word(), wb = b.word();
    if (wa != wb) return wa < wb ? -1 : 1;
    if (a.tailLen == 0 && b.tailLen == 0) return 0;
    return compareBlankPadded(tailOf(a), a.tailLen, tailOf(b), b.tailLen);
  }

  int compareKey(const Entry& a, const Probe& b) const {
    uint64_t wa = a.word();
    if (wa != b.word) return wa < b.word ? -1 : 1;
    if (a.tailLen == 0 && b.tailLen == 0) return 0;
    return compareBlankPadded(tailOf(a), a.tailLen, b.tail, b.tailLen);
  }

  bool less(const Entry& a, const Entry& b) const {
    int c = compareKey(a, b);
    return c != 0 ? c < 0 : a.recno < b.recno;
  }

  // Compares the first prefix.size() bytes of the entry's key with prefix (at most the width).
  int comparePrefix(const Entry& e, std::string_view prefix) const {
    size_t n = std::min(prefix.size(), size_t(kPrefixBytes));
    if (n > 0) {
      int shift = 8 * (kPrefixBytes - int(n));
      uint64_t a = e.word() >> shift;
      uint64_t b = prefixWord(prefix.data(), n) >> shift;
      if (a != b) return a < b ? -1 : 1;
    }
    if (prefix.size() <= size_t(kPrefixBytes)) return 0;
    size_t want = prefix.size() - kPrefixBytes;
    const char* q = prefix.data() + kPrefixBytes;
    const char* t = e.tailLen > 0 ? tailOf(e) : nullptr;
    size_t m = std::min(want, size_t(e.tailLen));
    if (m > 0) {
      int c = std::memcmp(t, q, m);
      if (c != 0) return c;
    }
    for (size_t i = m; i < want; ++i)
      if (q[i] != ' ') return uint8_t(' ') < uint8_t(q[i]) ? -1 : 1;
    return 0;
  }

  // Writes the entry's key bytes (exactly width) to out.
  void copyKey(const Entry& e, char* out) const {
    uint64_t w = e.word();
    std::memset(out, ' ', size_t(width));
    for (int i = 0; i < kPrefixBytes && i < width; ++i) out[i] = char((w >> (8 * (kPrefixBytes - 1 - i))) & 0xFF);
    if (e.tailLen > 0) std::memcpy(out + kPrefixBytes, tailOf(e), e.tailLen);
  }

  int64_t lowerBound(const Probe& p, uint32_t recno) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const Entry& e, int) {
      int c = compareKey(e, p);
      return c != 0 ? c < 0 : e.recno < recno;
    });
    return it - entries.begin();
  }

  static uint64_t hashOf(uint64_t word, const char* tail, size_t tailLen) {
    uint64_t h = word * 0x9E3779B97F4A7C15ULL;
    if (tailLen > 0)
      h ^= std::hash<std::string_view>{}(std::string_view(tail, tailLen)) + 0x632BE59BD9B4E019ULL + (h << 6);
    return h ^ (h >> 29);
  }

  void changed() {
    fullWidthSeeks = 0;
    if (!exactValid) return;
    exactValid = false;
    std::vector<uint32_t>().swap(exactSlots);
  }

  // The search table counts against a limited build's memory.
  bool exactFits() const {
    size_t slots = 16;
    while (slots < 2 * entries.size()) slots <<= 1;
    return memoryLimit == 0 || memoryBytes() + slots * sizeof(uint32_t) <= memoryLimit;
  }

  void buildExact() {
    size_t slots = 16;
    while (slots < 2 * entries.size()) slots <<= 1;
    exactSlots.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (i > 0 && compareKey(entries[i - 1], e) == 0) continue;
      size_t k = hashOf(e.word(), e.tailLen ? tailOf(e) : nullptr, e.tailLen) & mask;
      while (exactSlots[k] != 0) k = (k + 1) & mask;
      exactSlots[k] = uint32_t(i + 1);
    }
    exactValid = true;
    account();
  }

  int64_t exactSeek(std::string_view key) const {
    const Probe p = probe(key);
    const size_t mask = exactSlots.size() - 1;
    for (size_t k = hashOf(p.word, p.tail, p.tailLen) & mask; exactSlots[k] != 0; k = (k + 1) & mask) {
      const int64_t pos = int64_t(exactSlots[k]) - 1;
      if (compareKey(entries[size_t(pos)], p) == 0) return pos;
    }
    return -1;
  }
};

IndexKeys::IndexKeys(std::string keyText, int keyWidth, bool unique) : impl_(new Impl) {
  if (keyWidth < 1 || keyWidth > kMaxKeyWidth) throw std::invalid_argument("index key width out of range");
  impl_->keyText = std::move(keyText);
  impl_->width = keyWidth;
  impl_->unique = unique;
}

// The allocator keeps the freed middle of its heap resident; a large index gives it back at once.
IndexKeys::~IndexKeys() {
  constexpr int64_t kLargeIndex = int64_t(16) << 20;
  const int64_t accounted = impl_->accounted;
  countIndexBytes(-accounted);
  impl_.reset();
  if (accounted >= kLargeIndex) sys::releaseFreedMemory();
}

const std::string& IndexKeys::keyText() const { return impl_->keyText; }
int IndexKeys::keyWidth() const { return impl_->width; }
bool IndexKeys::unique() const { return impl_->unique; }

void IndexKeys::reserve(int64_t n) {
  Impl& m = *impl_;
  if (m.memoryLimit > 0) n = std::min<int64_t>(n, int64_t(m.runEntries));
  if (n > 0) m.entries.reserve(size_t(n));
}

void IndexKeys::limitMemory(std::shared_ptr<IndexWorkFiles> files, uint64_t bytes, size_t cacheBytes) {
  Impl& m = *impl_;
  m.workFiles = std::move(files);
  m.memoryLimit = bytes;
  m.cacheBytes = cacheBytes;
  m.runEntries = std::max<size_t>(1024, size_t(bytes / 2 / sizeof(Entry)));
}

bool IndexKeys::onDisk() const { return impl_->disk != nullptr; }

// The collected entries, sorted, as the next run of the work file; the memory is kept for the next.
void IndexKeys::Impl::spillRun() {
  Impl& m = *this;
  if (!m.runs) m.runs = std::make_unique<RunFile>(m.workFiles->create(1), m.width);
  parallelSort(m.entries, [&m](const Entry& a, const Entry& b) { return m.less(a, b); });
  std::vector<char> raw(size_t(m.width) + 4);
  m.runs->beginRun();
  for (const Entry& e : m.entries) {
    m.rawEntry(e, raw.data());
    m.runs->append(raw.data());
  }
  m.runs->endRun();
  m.entries.clear();
  m.arenaUsed = 0;
}

// Merges the runs into work file 2; entries that fit the limit after all (a unique index of few
// keys) come back into memory.
void IndexKeys::Impl::mergeRuns() {
  Impl& m = *this;
  if (!m.entries.empty()) spillRun();
  std::vector<Entry>().swap(m.entries);
  m.blocks.clear();
  m.arenaUsed = 0;
  m.disk = std::make_unique<EntryFile>(m.workFiles->create(2), m.width, m.cacheBytes);
  m.runs->mergeInto(*m.disk, m.unique, size_t(m.memoryLimit / 2));
  m.runs.reset();
  const uint64_t inMemory = uint64_t(m.disk->size()) * (sizeof(Entry) + size_t(m.width));
  if (inMemory <= m.memoryLimit / 2) m.loadFromDisk();
}

void IndexKeys::add(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  if (m.overLimit()) m.spillRun();
  m.entries.push_back(m.makeEntry(key, recno));
}

void IndexKeys::finish() {
  Impl& m = *impl_;
  m.changed();
  if (m.runs) {
    m.mergeRuns();
    m.account();
    return;
  }
  parallelSort(m.entries, [&m](const Entry& a, const Entry& b) { return m.less(a, b); });
  if (m.unique) {
    auto last = std::unique(m.entries.begin(), m.entries.end(),
                            [&m](const Entry& a, const Entry& b) { return m.compareKey(a, b) == 0; });
    m.entries.erase(last, m.entries.end());
  }
  m.entries.shrink_to_fit();
  m.account();
}

int64_t IndexKeys::size() const { return impl_->count(); }

uint32_t IndexKeys::recnoAt(int64_t pos) const {
  if (pos < 0 || pos >= size()) throw std::out_of_range("index position");
  return impl_->recnoAt(pos);
}

std::string IndexKeys::keyAt(int64_t pos) const {
  if (pos < 0 || pos >= size()) throw std::out_of_range("index position");
  std::string key(size_t(impl_->width), ' ');
  impl_->copyKeyAt(pos, &key[0]);
  return key;
}

void IndexKeys::copyKey(int64_t pos, char* out) const { impl_->copyKeyAt(pos, out); }

int64_t IndexKeys::seek(std::string_view prefix) {
  Impl& m = *impl_;
  if (prefix.size() > size_t(m.width)) prefix = prefix.substr(0, size_t(m.width));
  if (m.disk) {
    const size_t n = prefix.size();
    const int64_t pos = m.disk->partition([&](const char* e) { return std::memcmp(e, prefix.data(), n) < 0; });
    if (pos == m.disk->size() || std::memcmp(m.disk->at(pos), prefix.data(), n) != 0) return -1;
    return pos;
  }
  if (prefix.size() == size_t(m.width) && m.entries.size() >= 4096) {
    if (!m.exactValid && ++m.fullWidthSeeks > 1024 && m.exactFits()) m.buildExact();
    if (m.exactValid) return m.exactSeek(prefix);
  }
  auto it = std::lower_bound(m.entries.begin(), m.entries.end(), 0,
                             [&](const Entry& e, int) { return m.comparePrefix(e, prefix) < 0; });
  if (it == m.entries.end() || m.comparePrefix(*it, prefix) != 0) return -1;
  return it - m.entries.begin();
}

int64_t IndexKeys::lowerBound(std::string_view key, uint32_t recno) const {
  const Impl& m = *impl_;
  if (!m.disk) return m.lowerBound(m.probe(key), recno);
  std::string fitted(key.substr(0, std::min(key.size(), size_t(m.width))));
  fitted.resize(size_t(m.width), ' ');
  return m.disk->partition([&](const char* e) {
    const int c = std::memcmp(e, fitted.data(), fitted.size());
    return c != 0 ? c < 0 : getLe32(e + m.width) < recno;
  });
}

bool IndexKeys::keyBeginsWith(int64_t pos, std::string_view prefix) const {
  const Impl& m = *impl_;
  if (pos < 0 || pos >= size()) return false;
  if (prefix.size() > size_t(m.width)) prefix = prefix.substr(0, size_t(m.width));
  if (m.disk) return std::memcmp(m.disk->at(pos), prefix.data(), prefix.size()) == 0;
  return m.comparePrefix(m.entries[size_t(pos)], prefix) == 0;
}

void IndexKeys::insert(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  m.loadFromDisk();
  m.changed();
  Probe p = m.probe(key);
  if (m.unique) {
    // One entry per key: the one with the lowest record number.
    int64_t first = m.lowerBound(p, 0);
    if (first < size() && m.compareKey(m.entries[size_t(first)], p) == 0) {
      Entry& e = m.entries[size_t(first)];
      if (recno < e.recno) e.recno = recno;
      return;
    }
  }
  int64_t pos = m.lowerBound(p, recno);
  m.entries.insert(m.entries.begin() + pos, m.makeEntry(key, recno));
}

void IndexKeys::erase(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  m.loadFromDisk();
  m.changed();
  Probe p = m.probe(key);
  int64_t pos = m.lowerBound(p, recno);
  if (pos < size() && m.entries[size_t(pos)].recno == recno && m.compareKey(m.entries[size_t(pos)], p) == 0)
    m.entries.erase(m.entries.begin() + pos);
}

}  // namespace av
