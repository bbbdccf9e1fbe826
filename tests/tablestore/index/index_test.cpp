#include "tablestore/index/index.h"
#include "tablestore/index/index_disk.h"
#include "tablestore/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace av {
namespace {

using Ref = std::vector<std::pair<std::string, uint32_t>>;  // sorted (key, recno): the reference model

std::string pad(std::string s, int width) {
  s.resize(size_t(width), ' ');
  return s;
}

// Random keys over bytes that stress the order: below blank, blank, ASCII, >= 128; with trailing
// blanks and many repeats.
std::string randomKey(std::mt19937& rng, int width) {
  static const unsigned char alphabet[] = {0x00, 0x1F, ' ', ',', 'A', 'B', 'a', 0x80, 0xE9, 0xFF};
  std::uniform_int_distribution<int> len(0, std::min(width, 14));
  std::uniform_int_distribution<int> pick(0, sizeof(alphabet) - 1);
  std::string key;
  int n = len(rng);
  // A shared long stem makes tails beyond the 8-byte prefix decide the order.
  if (width > 20 && rng() % 2) key = std::string(size_t(width) - 12, 'S');
  for (int i = 0; i < n && int(key.size()) < width; ++i) key.push_back(char(alphabet[pick(rng)]));
  if (rng() % 3 == 0) key.append(size_t(rng() % 4), ' ');
  return key.substr(0, size_t(width));
}

struct Fixture {
  IndexKeys index;
  Ref ref;
  // With files, the build is limited to 64 KB of memory and so sorts in runs on disk.
  Fixture(int width, bool unique, int n, unsigned seed, std::shared_ptr<IndexWorkFiles> files = nullptr)
      : index("k", width, unique) {
    if (files) index.limitMemory(files, 64 << 10, 4 * 65536);
    std::mt19937 rng(seed);
    std::vector<std::string> pool;
    for (int i = 0; i < n / 3 + 1; ++i) pool.push_back(randomKey(rng, width));
    std::vector<uint32_t> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = uint32_t(i + 1);
    std::shuffle(order.begin(), order.end(), rng);  // added in any order
    for (uint32_t r : order) {
      std::string k = pad(pool[rng() % pool.size()], width);
      index.add(k, r);
      ref.emplace_back(k, r);
    }
    index.finish();
    std::sort(ref.begin(), ref.end());
    if (unique)
      ref.erase(std::unique(ref.begin(), ref.end(), [](auto& a, auto& b) { return a.first == b.first; }), ref.end());
  }
};

void expectSameAsReference(const IndexKeys& index, const Ref& ref) {
  ASSERT_EQ(index.size(), int64_t(ref.size()));
  for (size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(index.keyAt(int64_t(i)), ref[i].first) << "position " << i;
    ASSERT_EQ(index.recnoAt(int64_t(i)), ref[i].second) << "position " << i;
  }
}

int64_t refSeek(const Ref& ref, std::string prefix, int width) {
  if (prefix.size() > size_t(width)) prefix.resize(size_t(width));
  for (size_t i = 0; i < ref.size(); ++i)
    if (ref[i].first.compare(0, prefix.size(), prefix) == 0) return int64_t(i);
  return -1;
}

TEST(IndexKeys, MaxEntriesPerPageFollowsThePageFormula) {
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(8), 54);
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(80), 10);
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(254), 2);
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(60), 12);  // q = 14
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(256), 2);  // q = 3
  EXPECT_EQ(IndexKeys::maxEntriesPerPage(1), 90);   // q = 92
}

TEST(IndexKeys, OrderMatchesSortedReferenceOnRandomKeys) {
  for (int width : {1, 5, 8, 9, 12, 80, 254}) {
    for (bool unique : {false, true}) {
      SCOPED_TRACE("width " + std::to_string(width) + (unique ? " unique" : ""));
      Fixture f(width, unique, 3000, unsigned(width * 2 + unique));
      expectSameAsReference(f.index, f.ref);
    }
  }
  // Lists this long are sorted in parts on several threads and merged.
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "large, unique" : "large");
    Fixture f(80, unique, 300001, 77u + unique);
    expectSameAsReference(f.index, f.ref);
  }
}

void expectSearchesMatchReference(IndexKeys& index, const Ref& ref, int width) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1500; ++i) {
    const std::string& key = ref[rng() % ref.size()].first;
    std::string prefix;
    switch (i % 4) {
      case 0:
        prefix = key.substr(0, rng() % (key.size() + 1));
        break;  // a prefix of a key
      case 1:
        prefix = key + std::string(rng() % 3, char(rng() % 2 ? ' ' : 'x'));
        break;  // longer than width
      case 2:
        prefix = randomKey(rng, width);
        break;
      case 3:
        prefix = key.substr(0, std::min(key.size(), size_t(8) + rng() % 4));
        prefix.back() ^= 1;
        break;
    }
    ASSERT_EQ(index.seek(prefix), refSeek(ref, prefix, width)) << "prefix of length " << prefix.size();
    ASSERT_EQ(index.keyBeginsWith(index.seek(prefix), prefix), refSeek(ref, prefix, width) >= 0);
    uint32_t recno = uint32_t(rng() % 2200);
    std::string probe = pad(prefix.substr(0, size_t(width)), width);
    auto it = std::lower_bound(ref.begin(), ref.end(), std::make_pair(probe, recno));
    ASSERT_EQ(index.lowerBound(prefix, recno), it - ref.begin());
  }
}

TEST(IndexKeys, SeekAndLowerBoundMatchReference) {
  for (int width : {5, 8, 80, 254}) {
    SCOPED_TRACE("width " + std::to_string(width));
    Fixture f(width, false, 2000, unsigned(width));
    expectSearchesMatchReference(f.index, f.ref, width);
  }
}

// Many searches of the whole key width on a large index are answered by exact lookup: they give
// the first entry of the key (or none) as the ordered search does, also for keys that differ only
// in trailing blanks or bytes below blank, and again after an insert and an erase.
TEST(IndexKeys, FullWidthSeeksMatchReferenceBeforeAndAfterChanges) {
  for (int width : {8, 30, 254}) {
    for (bool unique : {false, true}) {
      SCOPED_TRACE("width " + std::to_string(width) + (unique ? " unique" : ""));
      Fixture f(width, unique, 12000, unsigned(width + 100 * unique));
      std::mt19937 rng(5);
      const auto firstOf = [&f](const std::string& key) {  // a search of the whole width is exact
        auto it = std::lower_bound(f.ref.begin(), f.ref.end(), std::make_pair(key, 0u));
        return it != f.ref.end() && it->first == key ? int64_t(it - f.ref.begin()) : int64_t(-1);
      };
      const auto check = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
          std::string key = pad(i % 3 == 0 ? randomKey(rng, width) : f.ref[rng() % f.ref.size()].first, width);
          if (i % 7 == 0) key.back() = key.back() == ' ' ? '\x1F' : ' ';
          ASSERT_EQ(f.index.seek(key), firstOf(key)) << "search " << i;
        }
      };
      check(3000);
      const std::string added = pad(std::string(width > 8 ? 9 : 3, 'Q') + "new", width);
      f.index.insert(added, 99999);
      f.ref.insert(std::lower_bound(f.ref.begin(), f.ref.end(), std::make_pair(added, 99999u)), {added, 99999u});
      ASSERT_EQ(f.index.seek(added), firstOf(added));
      check(2000);
      const auto gone = f.ref[f.ref.size() / 2];
      f.index.erase(gone.first, gone.second);
      f.ref.erase(f.ref.begin() + int64_t(f.ref.size() / 2));
      check(2000);
      ASSERT_EQ(f.index.seek(gone.first), firstOf(gone.first));
    }
  }
}

TEST(IndexKeys, SeekRulesOnNamedCases) {
  IndexKeys idx("sc", 60, false);
  const char* keys[] = {"BUSINESS, FINANCE", "BUSINESS", "CHEMISTRY, ANALYTICAL", "smith", "SMITH", "Smith"};
  uint32_t r = 1;
  for (const char* k : keys) idx.add(pad(k, 60), r++);
  idx.finish();
  auto keyAtSeek = [&](std::string_view v) {
    int64_t p = idx.seek(v);
    return p < 0 ? std::string("-") : TRIM(idx.keyAt(p));
  };
  EXPECT_EQ(keyAtSeek("BUSINESS"), "BUSINESS");  // blank (32) sorts before comma (44)
  EXPECT_EQ(keyAtSeek("BUSINESS,"), "BUSINESS, FINANCE");
  EXPECT_EQ(keyAtSeek("BUSINESS "), "BUSINESS");  // a trailing blank must match
  EXPECT_EQ(keyAtSeek("CHEMISTRY"), "CHEMISTRY, ANALYTICAL");
  EXPECT_EQ(keyAtSeek("Smith"), "Smith");
  EXPECT_EQ(keyAtSeek("smitH"), "-");
  EXPECT_EQ(idx.seek(""), 0);
  EXPECT_EQ(keyAtSeek(pad("BUSINESS", 60) + "tail beyond the width"), "BUSINESS");
  EXPECT_EQ(keyAtSeek(pad("BUSINESS", 61) + "x"), "BUSINESS");  // cut to the width first
  EXPECT_EQ(TRIM(idx.keyAt(idx.size() - 1)), "smith");          // lower case after upper case
  EXPECT_TRUE(idx.keyBeginsWith(0, "BUSINESS "));
  EXPECT_FALSE(idx.keyBeginsWith(0, "BUSINESS,"));
  EXPECT_FALSE(idx.keyBeginsWith(99, ""));

  IndexKeys empty("x", 10, false);
  empty.finish();
  EXPECT_EQ(empty.seek(""), -1);
  EXPECT_EQ(empty.lowerBound("a", 1), 0);
}

TEST(IndexKeys, UniqueKeepsLowestRecordNumberOfEachKey) {
  IndexKeys idx("c", 4, true);
  const char* keys[] = {"a", "b", "a", "c", "a  x"};  // records 1 to 5, added last to first
  for (uint32_t r = 5; r >= 1; --r) idx.add(pad(keys[r - 1], 4), r);
  idx.finish();
  ASSERT_EQ(idx.size(), 4);
  const std::pair<const char*, uint32_t> want[] = {{"a   ", 1}, {"a  x", 5}, {"b   ", 2}, {"c   ", 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(idx.keyAt(i), want[i].first);
    EXPECT_EQ(idx.recnoAt(i), want[i].second);
  }
}

TEST(IndexKeys, InsertAndEraseKeepTheReferenceOrder) {
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "plain");
    const int width = 12;
    IndexKeys idx("k", width, unique);
    idx.finish();
    std::map<uint32_t, std::string> live;  // recno -> key
    std::mt19937 rng(11);
    for (int step = 0; step < 3000; ++step) {
      if (live.empty() || rng() % 3 != 0) {
        uint32_t r = uint32_t(rng() % 5000 + 1);
        if (live.count(r)) continue;
        std::string k = pad(randomKey(rng, width), width);
        idx.insert(k, r);
        live[r] = k;
      } else {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        idx.erase(it->second, it->first);
        live.erase(it);
      }
      if (unique) continue;  // erase of a kept key's record cannot bring back the others: checked below
      if (step % 100 == 0 || step == 2999) {
        Ref ref;
        for (auto& [r, k] : live) ref.emplace_back(k, r);
        std::sort(ref.begin(), ref.end());
        expectSameAsReference(idx, ref);
      }
    }
    idx.erase(pad("never there", width), 1);  // erasing an absent entry changes nothing
  }
  IndexKeys u("k", 3, true);
  u.insert("b", 5);
  u.insert("b", 2);  // a lower record number takes the key's place
  u.insert("b", 9);
  u.insert("a", 7);
  ASSERT_EQ(u.size(), 2);
  EXPECT_EQ(u.recnoAt(1), 2u);
}

// Pages written to memory; checks that writes come in increasing, contiguous offset order.
struct MemoryFile : IndexSink, IndexSource {
  std::string bytes;
  bool ordered = true;
  void write(uint64_t offset, const char* data, size_t n) override {
    if (offset != bytes.size()) ordered = false;
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::memcpy(&bytes[offset], data, n);
  }
  bool read(uint64_t offset, char* data, size_t n) override {
    if (offset + n > bytes.size()) return false;
    std::memcpy(data, bytes.data() + offset, n);
    return true;
  }
  uint64_t size() override { return bytes.size(); }
};

unsigned u16(const std::string& b, size_t at) { return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8); }
unsigned u32(const std::string& b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

// Walks the B-tree: every page within its maximum, all leaves at one depth; returns the depth.
int checkTree(const std::string& f, unsigned offset, int maxEntries, size_t entrySize, int depth, int* leafDepth) {
  unsigned count = u16(f, offset);
  EXPECT_LE(count, unsigned(maxEntries));
  bool leaf = u32(f, offset + u16(f, offset + 2)) == 0;
  for (unsigned s = 0; s <= count; ++s) {
    unsigned child = u32(f, offset + u16(f, offset + 2 + 2 * s));
    EXPECT_EQ(child == 0, leaf) << "page at " << offset;
    if (child) checkTree(f, child, maxEntries, entrySize, depth + 1, leafDepth);
  }
  if (leaf) {
    if (*leafDepth < 0) *leafDepth = depth;
    EXPECT_EQ(*leafDepth, depth) << "leaf at " << offset;
  }
  return *leafDepth;
}

TEST(IndexKeys, NtxRoundTripKeepsEveryEntry) {
  for (int width : {8, 80, 254}) {
    for (int n : {0, 1, 2, 3, 11, 55, 56, 200, 3000}) {
      for (bool unique : {false, true}) {
        SCOPED_TRACE("width " + std::to_string(width) + " n " + std::to_string(n) + (unique ? " unique" : ""));
        Fixture f(width, unique, n, unsigned(n + width));
        MemoryFile file;
        f.index.writeNtx(file);
        EXPECT_TRUE(file.ordered);
        ASSERT_EQ(file.bytes.size() % 1024, 0u);
        int max = IndexKeys::maxEntriesPerPage(width);
        int leafDepth = -1;
        checkTree(file.bytes, u32(file.bytes, 4), max, size_t(width) + 8, 0, &leafDepth);
        auto back = IndexKeys::readNtx(file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->keyWidth(), width);
        EXPECT_EQ(back->unique(), unique);
        EXPECT_EQ(back->keyText(), "k");
        expectSameAsReference(*back, f.ref);
        if (n > 0) {
          EXPECT_EQ(back->seek(f.ref.back().first), f.index.seek(f.ref.back().first));
        }
      }
    }
  }
}

TEST(IndexKeys, NtxHeaderPageFields) {
  IndexKeys idx("upper(au)", 80, true);
  for (uint32_t r = 1; r <= 25; ++r) idx.add(pad("AU" + std::to_string(r), 80), r);
  idx.finish();
  MemoryFile file;
  idx.writeNtx(file);
  const std::string& b = file.bytes;
  // 25 entries, 10 per page: 3 leaves (8, 8, 7 entries) and a root with 2 keys, written last.
  ASSERT_EQ(b.size(), 5u * 1024);
  EXPECT_EQ(u16(b, 0), 6u);         // flags
  EXPECT_EQ(u16(b, 2), 1u);         // version
  EXPECT_EQ(u32(b, 4), 4u * 1024);  // root page
  EXPECT_EQ(u32(b, 8), 0u);         // no free page
  EXPECT_EQ(u16(b, 12), 88u);       // entry size
  EXPECT_EQ(u16(b, 14), 80u);       // key width
  EXPECT_EQ(u16(b, 16), 0u);        // decimals
  EXPECT_EQ(u16(b, 18), 10u);       // maximum entries
  EXPECT_EQ(u16(b, 20), 5u);        // half of it
  EXPECT_EQ(b.substr(22, 10), std::string("upper(au)\0", 10));
  EXPECT_EQ(b.substr(31, 278 - 31), std::string(278 - 31, '\0'));
  EXPECT_EQ(b[278], 1);  // unique
  EXPECT_EQ(b.substr(279, 1024 - 279), std::string(1024 - 279, '\0'));
  // The first leaf: count, 11 slot offsets from byte 2, entries after them.
  EXPECT_EQ(u16(b, 1024), 8u);
  EXPECT_EQ(u16(b, 1024 + 2), 24u);
  EXPECT_EQ(u16(b, 1024 + 4), 24u + 88);
  EXPECT_EQ(u32(b, 1024 + 24), 0u);      // no child in a leaf
  EXPECT_EQ(u32(b, 1024 + 24 + 4), 1u);  // "AU1" is record 1
  EXPECT_EQ(b.substr(1024 + 24 + 8, 4), "AU1 ");
  // The root: two keys whose left children are the first two leaves, the rightmost slot the third.
  EXPECT_EQ(u16(b, 4096), 2u);
  EXPECT_EQ(u32(b, 4096 + 24), 1024u);
  EXPECT_EQ(u32(b, 4096 + 24 + 88), 2048u);
  EXPECT_EQ(u32(b, 4096 + 24 + 2 * 88), 3072u);
}

TEST(IndexKeys, ReadNtxRejectsShortOrCorruptFiles) {
  IndexKeys idx("nr", 8, false);
  for (uint32_t r = 1; r <= 500; ++r) idx.add(pad("n" + std::to_string(r), 8), r);
  idx.finish();
  MemoryFile good;
  idx.writeNtx(good);
  ASSERT_NE(IndexKeys::readNtx(good), nullptr);

  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    size_t cutTo;
  };
  const Case cases[] = {
      {"empty file", 0, "", 1},
      {"header only", 0, "", 1024},
      {"short header", 0, "", 700},
      {"flags", 0, std::string("\x07\x00", 2), 0},
      {"key width 0", 14, std::string("\x00\x00", 2), 0},
      {"entry size", 12, std::string("\x11\x00", 2), 0},
      {"root past the end", 4, std::string("\x00\x00\x10\x00", 4), 0},
      {"root not on a page", 4, std::string("\x01\x04\x00\x00", 4), 0},
      {"page count above maximum", 1024, std::string("\x37\x00", 2), 0},
      {"slot outside the page", 1026, std::string("\xFF\x03", 2), 0},
      {"truncated pages", 0, "", 3 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile bad = good;
    if (c.cutTo) {
      bad.bytes.resize(c.cutTo == 1 ? 0 : c.cutTo);
    } else {
      bad.bytes.replace(c.at, c.bytes.size(), c.bytes);
    }
    EXPECT_EQ(IndexKeys::readNtx(bad), nullptr);
  }
  // A child pointer back to the root makes a cycle.
  MemoryFile cycle = good;
  unsigned root = u32(cycle.bytes, 4);
  unsigned slot0 = u16(cycle.bytes, root + 2);
  std::string rootPtr(4, '\0');
  for (int i = 0; i < 4; ++i) rootPtr[size_t(i)] = char((root >> (8 * i)) & 0xFF);
  cycle.bytes.replace(root + slot0, 4, rootPtr);
  EXPECT_EQ(IndexKeys::readNtx(cycle), nullptr);
  // Entries out of key order.
  MemoryFile swapped = good;
  std::swap(swapped.bytes[1024 + 2 + 2 * 55 + 8], swapped.bytes[1024 + 2 + 2 * 55 + 16 + 8 + 1]);
  swapped.bytes[1024 + 2 + 2 * 55 + 8] = 'z';
  EXPECT_EQ(IndexKeys::readNtx(swapped), nullptr);
}

TEST(IndexKeys, KeysAreCutOrBlankFilledToTheWidth) {
  IndexKeys idx("k", 4, false);
  idx.add("abcdef", 1);
  idx.add("ab", 2);
  idx.finish();
  EXPECT_EQ(idx.keyAt(0), "ab  ");
  EXPECT_EQ(idx.keyAt(1), "abcd");
  EXPECT_EQ(idx.seek("abcdzz"), 1);
  EXPECT_THROW(IndexKeys("k", 0, false), std::invalid_argument);
  EXPECT_THROW(IndexKeys("k", 257, false), std::invalid_argument);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Tails of 8 bytes fill a 1 MB key-tail block exactly after 131072 keys; the next key starts a new
// block and must still be readable.
TEST(IndexKeys, KeyTailsThatFillABlockExactly) {
  const int width = 16;
  IndexKeys index("cr", width, false);
  const uint32_t n = (1u << 17) + 3;
  for (uint32_t r = 1; r <= n; ++r) {
    char key[17];
    std::snprintf(key, sizeof key, "K%07uT%07u", n - r, r);
    index.add(std::string_view(key, 16), r);
  }
  index.finish();
  ASSERT_EQ(index.size(), int64_t(n));
  EXPECT_EQ(index.recnoAt(0), n);
  EXPECT_EQ(index.keyAt(int64_t(n) - 1).substr(8), "T0000001");
  EXPECT_EQ(index.recnoAt(index.seek("K0000000T")), n);
}

// Entries in memory as the index file, for builds limited in memory.
struct MemoryWorkFiles : IndexWorkFiles {
  struct File : IndexWorkFile {
    explicit File(MemoryWorkFiles& owner) : owner(owner) { ++owner.open; }
    ~File() override { --owner.open; }
    void write(uint64_t offset, const char* data, size_t n) override {
      if (bytes.size() < offset + n) bytes.resize(offset + n);
      std::memcpy(&bytes[offset], data, n);
      owner.written += n;
    }
    void read(uint64_t offset, char* data, size_t n) override {
      ASSERT_LE(offset + n, bytes.size());
      std::memcpy(data, bytes.data() + offset, n);
    }
    MemoryWorkFiles& owner;
    std::string bytes;
  };
  std::unique_ptr<IndexWorkFile> create(int) override { return std::make_unique<File>(*this); }
  int open = 0;
  uint64_t written = 0;
};

// A build past its memory limit sorts runs, merges them and reads the result through a page cache:
// the same entries in the same order (unique: the lowest record number of each key), the same
// searches and the same index file as a build in memory. A change brings an index on disk back into
// memory.
TEST(IndexKeys, BuildsPastTheirMemoryLimitMatchBuildsInMemory) {
  for (int width : {8, 80, 254}) {
    for (bool unique : {false, true}) {
      SCOPED_TRACE("width " + std::to_string(width) + (unique ? " unique" : ""));
      auto files = std::make_shared<MemoryWorkFiles>();
      const int n = 8000;
      Fixture limited(width, unique, n, unsigned(width), files);
      Fixture inMemory(width, unique, n, unsigned(width));
      EXPECT_GT(files->written, uint64_t(n) * 6);  // every entry went through a run
      EXPECT_FALSE(inMemory.index.onDisk());
      EXPECT_EQ(limited.index.onDisk(), files->open == 1);
      expectSameAsReference(limited.index, limited.ref);
      expectSearchesMatchReference(limited.index, limited.ref, width);
      MemoryFile a, b;
      limited.index.writeNtx(a);
      inMemory.index.writeNtx(b);
      EXPECT_TRUE(a.bytes == b.bytes);
      if (!unique) {
        EXPECT_TRUE(limited.index.onDisk());
      }
      limited.index.insert(pad("new", width), n + 1);
      EXPECT_FALSE(limited.index.onDisk());
      EXPECT_EQ(limited.index.size(),
                int64_t(limited.ref.size()) + (unique && refSeek(limited.ref, pad("new", width), width) >= 0 ? 0 : 1));
    }
  }
}

}  // namespace
}  // namespace av
