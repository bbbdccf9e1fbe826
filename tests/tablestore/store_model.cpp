/*
 * Turns a string of bytes into steps on a real table and does the same steps on a plain model in
 * memory, reporting the first disagreement. The first bytes set the store's limits; after that
 * Run::go reads one operation per step, and doStep applies it to the store and to the model. The
 * pointer and the current record are compared after a step, and the table and memo files byte for
 * byte after a close. Some steps arm a write fault; once an error has reached onError, comparison
 * stops until recover has rebuilt the table from the model.
 */
#include "support/file_bytes.h"
#include "support/options.h"
#include "tablestore/store_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "support/write_faults.h"
#include "tablestore/host.h"
#include "tablestore/io/os_file.h"
#include "tablestore/table/le.h"
#include "tablestore/store.h"
#include "tablestore/store_limits.h"

namespace av::model {
namespace {

constexpr int kKeyWidth = 6;
constexpr int kValWidth = 20;
constexpr int kNumWidth = 5;
// One byte for the deletion mark, the three plain fields and ten for the memo's block number: 1 +
// 6 + 20 + 5 + 10 = 42.
constexpr int kRecordLength = 1 + kKeyWidth + kValWidth + kNumWidth + 10;
constexpr uint32_t kBlock = 512;

// Pads with blanks or cuts, as a character field does: at width 6, "ab" gains four blanks and a
// seventh letter is lost.
std::string fitted(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The bytes of the input, read one at a time; zeros once they are used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  // Zeros after the end let a step that began on the last byte still finish with its arguments;
  // go() stops before the next one.
  unsigned next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The memo file as it must be: the texts at their blocks, the header's next free block.
class MemoModel {
 public:
  void reset() {
    // The header takes up block 0, so texts start at block 1 and block number 0 can mean that
    // there is no memo.
    bytes_.assign(kBlock, '\0');
    bytes_.replace(4, 4, le32(kBlock));
    bytes_.replace(8, 7, "Tarvosk");
    setNextFree(1);
  }
  uint32_t append(const std::string& text) {
    const uint32_t block = nextFree_;
    put(uint64_t{block} * kBlock, text + "\x1A\x1A");
    // Only one of the two end marks is counted. A text of 511 bytes gives (511 + 512) / 512 = 1
    // block, so its second 0x1A spills into the next block and the next append overwrites it; 512
    // bytes take 2 blocks.
    setNextFree(block + static_cast<uint32_t>((text.size() + kBlock) / kBlock));
    return block;
  }
  // A pack writes each kept text with one 0x1A at the first block after the end so far.
  void startPack() {
    reset();
    packedEnd_ = kBlock;
  }
  uint32_t appendPacked(const std::string& text) {
    // Rounds the end up to a block. From 512 the first text goes to block 1; with 511 bytes and
    // its mark it ends at 1024 and the next gets block 2, while 512 bytes end at 1025 and the next
    // gets block 3.
    const uint32_t block = static_cast<uint32_t>((packedEnd_ + kBlock - 1) / kBlock);
    put(uint64_t{block} * kBlock, text + "\x1A");
    packedEnd_ = uint64_t{block} * kBlock + text.size() + 1;
    return block;
  }
  // Only the number in the header is rounded up; the file itself ends right after the last text's
  // mark, without padding.
  void finishPack() { setNextFree(static_cast<uint32_t>((packedEnd_ + kBlock - 1) / kBlock)); }
  const std::string& bytes() const { return bytes_; }

 private:
  static std::string le32(uint32_t v) {
    std::string s(4, '\0');
    putLe32(reinterpret_cast<unsigned char*>(&s[0]), v);
    return s;
  }
  // The member and the first four header bytes change together, so bytes() can be compared at any
  // time.
  void setNextFree(uint32_t n) {
    nextFree_ = n;
    bytes_.replace(0, 4, le32(n));
  }
  void put(uint64_t offset, const std::string& b) {
    // Grows with zeros, which also fill the gap between the end of one text and the block where
    // the next one starts.
    if (bytes_.size() < offset + b.size()) bytes_.resize(offset + b.size(), '\0');
    bytes_.replace(offset, b.size(), b);
  }
  std::string bytes_;
  uint32_t nextFree_ = 1;
  uint64_t packedEnd_ = kBlock;
};

// The fields are kept as the padded bytes the file holds, so dbf() can join them as they are; the
// memo's text is kept beside its block number.
struct Row {
  std::string key = std::string(kKeyWidth, ' ');
  std::string val = std::string(kValWidth, ' ');
  std::string num = std::string(kNumWidth, ' ');
  std::string memo;
  uint32_t block = 0;
  bool deleted = false;
};

// Right-aligned in ten places: block 12 gives eight blanks and "12", and no memo gives ten blanks.
std::string memoField(uint32_t block) {
  if (block == 0) return std::string(10, ' ');
  const std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

// The plain model: the records, the pointer, whether the index is open and controls the area.
struct Model {
  std::vector<Row> rows;
  // Counts from 1. The value count() + 1 is the phantom place after the last record, so in an
  // empty table record 1 is already the phantom.
  int64_t recno = 1;
  bool indexed = false;
  MemoModel memo;

  int64_t count() const { return static_cast<int64_t>(rows.size()); }
  bool phantom() const { return recno > count(); }
  // Must not be called at the phantom, where the index would lie past the end of rows.
  Row& row() { return rows[static_cast<size_t>(recno - 1)]; }
  // The records in the area's order: by key, then record number, when indexed.
  std::vector<int64_t> order() const {
    std::vector<int64_t> o(rows.size());
    for (size_t k = 0; k < o.size(); ++k) o[k] = static_cast<int64_t>(k) + 1;
    if (indexed) {
      // The numbers start out ascending and the sort is stable, so equal keys stay in record
      // order. The order is worked out anew on each call, so a changed key needs no other upkeep
      // in the model.
      std::stable_sort(o.begin(), o.end(), [this](int64_t a, int64_t b) {
        return rows[static_cast<size_t>(a - 1)].key < rows[static_cast<size_t>(b - 1)].key;
      });
    }
    return o;
  }
  // The phantom counts as the place after the last one, so a skip of -1 from there reaches the
  // last record in order.
  int64_t position(const std::vector<int64_t>& o) const {
    if (phantom()) return static_cast<int64_t>(o.size());
    return std::find(o.begin(), o.end(), recno) - o.begin();
  }
  void goTop() {
    const std::vector<int64_t> o = order();
    recno = o.empty() ? count() + 1 : o.front();
  }
  // Stops at both ends. With three records in plain order and the pointer at 2, skip(4) ends at
  // the phantom, 4, and skip(-4) ends at record 1. In an empty table both leave it at the phantom.
  void skip(int64_t n) {
    const std::vector<int64_t> o = order();
    int64_t pos = position(o);
    const int64_t size = static_cast<int64_t>(o.size());
    for (; n > 0 && pos < size; --n) ++pos;
    for (; n < 0; ++n) {
      if (pos == 0) {
        goTop();
        return;
      }
      --pos;
    }
    recno = pos < size ? o[static_cast<size_t>(pos)] : count() + 1;
  }
  std::string dbf() const {
    // 32 bytes of file header, four field entries of 32 and two closing bytes: 162. The date bytes
    // stay zero, so a comparison must go through withoutDate.
    const int header = 32 + 32 * 4 + 2;
    std::string b(static_cast<size_t>(header), '\0');
    b[0] = static_cast<char>(0x83);
    putLe32(reinterpret_cast<unsigned char*>(&b[4]), static_cast<uint32_t>(rows.size()));
    putLe16(reinterpret_cast<unsigned char*>(&b[8]), static_cast<uint32_t>(header));
    putLe16(reinterpret_cast<unsigned char*>(&b[10]), static_cast<uint32_t>(kRecordLength));
    const struct {
      const char* name;
      char type;
      int width;
    } fields[] = {{"K", 'C', kKeyWidth}, {"V", 'C', kValWidth}, {"N", 'N', kNumWidth}, {"M", 'M', 10}};
    for (int k = 0; k < 4; ++k) {
      char* d = &b[static_cast<size_t>(32 + 32 * k)];
      d[0] = fields[k].name[0];
      d[11] = fields[k].type;
      d[16] = static_cast<char>(fields[k].width);
    }
    // Ends the field entries at byte 160; the zero at 161 completes the header, and the first
    // record starts at 162.
    b[static_cast<size_t>(header - 2)] = 0x0D;
    for (const Row& r : rows) b += (r.deleted ? "*" : " ") + r.key + r.val + r.num + memoField(r.block);
    b += '\x1A';
    return b;
  }
};

// The date depends on the day of the run, so both sides are blanked before they are compared; the
// bound on size copes with an empty or cut file.
std::string withoutDate(std::string b) {
  for (size_t k = 1; k < 4 && k < b.size(); ++k) b[k] = 0;
  return b;
}

// Holds the store's run and its model side by side. The input is held by reference and must
// outlive the run.
class Run {
 public:
  explicit Run(Input& in) : in_(in) {}

  std::string go() {
    start();
    for (int step = 0; in_.more() && failure_.empty(); ++step) {
      // Numbers 0 to 21 have their own case in doStep and 22 falls to the default. Changing the
      // count gives every existing input another meaning.
      const unsigned op = in_.next() % 23;
      trail_ += std::to_string(op) + " ";
      doStep(op);
      if (!failure_.empty()) break;
      // After an error the files may lack what the model has, so the table is rebuilt instead of
      // compared.
      if (!errors_.empty()) {
        recover();
        continue;
      }
      compareCurrent();
    }
    if (failure_.empty()) closeAndCompare(false);
    // The fault is disarmed first, so that it cannot strike the closing writes and linger into the
    // next run.
    injectWriteFault(-1, 0);
    closeAllQuietly();
    return failure_.empty() ? std::string() : failure_ + " after the steps " + trail_;
  }

  // Every error is answered Retry once, as a user might; the store takes it only where allowed.
  ErrorChoice onError(const StoreError& e) {
    // An error is legitimate only while a fault may be outstanding; any other one is a finding in
    // itself.
    if (!faultArmed_) fail("error without a failed write: " + e.message());
    // The same message twice in a row means that the Retry did not help, so the second gets
    // Default and the store is not kept retrying.
    const bool again = !errors_.empty() && errors_.back().message() == e.message();
    errors_.push_back(e);
    return e.canRetry && !again ? ErrorChoice::Retry : ErrorChoice::Default;
  }

 private:
  // Keeps the first failure, as later ones are often only its consequences.
  void fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }
  // A disagreement counts unless the step raised a write error, after which the table is given up.
  void expect(bool ok, const std::string& what) {
    if (!ok && errors_.empty()) fail(what);
  }

  // Takes one byte for the length, 0 to most, and one for each letter. Four letters, one of them a
  // blank, make equal keys, shared prefixes and trailing blanks frequent.
  std::string text(size_t most) {
    static const char letters[] = "ab c";
    const size_t n = in_.next() % (most + 1);
    std::string s;
    for (size_t k = 0; k < n; ++k) s += letters[in_.next() % 4];
    return s;
  }

  std::string memoText() {
    // The lengths crowd around a block: 510 bytes and two end marks fill 512 exactly, 511 and more
    // spill over.
    static const size_t lengths[] = {0, 1, 7, 100, 509, 510, 511, 512, 513, 1000, 4500};  // 4500: read in parts
    const size_t n = lengths[in_.next() % 11];
    return std::string(n, static_cast<char>('a' + in_.next() % 26));
  }

  void start() {
    std::remove("m.dbf");
    std::remove("m.dbt");
    std::remove("m.ntx");
    DBCLOSEALL();
    DBSELECTAREA(1);
    DBCREATE("mstru");
    const struct {
      const char* name;
      const char* type;
      int width;
    } rows[] = {{"k", "c", kKeyWidth}, {"v", "c", kValWidth}, {"n", "n", kNumWidth}, {"m", "m", 0}};
    for (const auto& r : rows) {
      DBAPPEND();
      FIELDPUT("field_name", r.name);
      FIELDPUT("field_type", r.type);
      FIELDPUT("field_len", Number(r.width));
      FIELDPUT("field_dec", Number(0));
    }
    // Builds the table from the rows of mstru, which stays on disk because recover() creates the
    // table from it again.
    DBCREATE("m", "mstru");
    m_ = Model();
    m_.memo.reset();
  }

  // After a write error the table's files are given up, as the run would be: the table is made
  // anew from the model, and the steps go on.
  void recover() {
    // The order matters: the fault goes first so that closing and rebuilding are not hit, and the
    // errors are cleared last so that any new one counts as a failure.
    injectWriteFault(-1, 0);
    faultArmed_ = false;
    closeAllQuietly();
    errors_.clear();
    std::remove("m.dbf");
    std::remove("m.dbt");
    std::remove("m.ntx");
    DBCREATE("m", "mstru");
    m_.memo.reset();
    for (Row& r : m_.rows) {
      DBAPPEND();
      FIELDPUT("k", r.key);
      FIELDPUT("v", r.val);
      // A number that was never put stays blank; putting 0 would store a digit where the model has
      // five blanks.
      if (r.num != std::string(kNumWidth, ' ')) FIELDPUT("n", Number(static_cast<int64_t>(std::stoll(r.num))));
      FIELDPUT("m", r.memo);
      // The blocks are given out again in record order, because the new memo file holds only the
      // current texts.
      r.block = r.memo.empty() ? 0 : m_.memo.append(r.memo);
      if (r.deleted) DBDELETE();
    }
    if (m_.indexed) index();
    DBGOTOP();
    m_.goTop();
    expect(errors_.empty(), "an error while the table was made anew");
  }

  // Each case makes the store's call and then the model's counterpart. At the phantom the model
  // leaves its rows alone, so the store has to ignore a put, a mark or a recall there.
  void doStep(unsigned op) {
    switch (op) {
      case 0:
      case 1:
        DBAPPEND();
        m_.rows.emplace_back();
        m_.recno = m_.count();
        break;
      case 2:
      case 3:
        putKey();
        break;
      case 4: {
        const std::string v = text(25);
        FIELDPUT("v", v);
        if (!m_.phantom()) m_.row().val = fitted(v, kValWidth);
        break;
      }
      case 5: {
        // Two bytes give at most 65535, so the values run from -999 to 64536 and fit the five
        // places. A longer number would make the count of blanks below wrap around.
        const int64_t v = static_cast<int64_t>((in_.next() << 8 | in_.next()) % 100999) - 999;
        FIELDPUT("n", Number(v));
        if (!m_.phantom()) m_.row().num = std::string(kNumWidth - std::to_string(v).size(), ' ') + std::to_string(v);
        break;
      }
      case 6:
        putMemo();
        break;
      case 7:
      case 8:
        if (op == 7)
          DBDELETE();
        else
          DBRECALL();
        if (!m_.phantom()) m_.row().deleted = op == 7;
        break;
      case 9: {
        // Gives -4 to 4, so a step may also skip by 0 or run into either end.
        const int64_t n = static_cast<int64_t>(in_.next() % 9) - 4;
        DBSKIP(n);
        m_.skip(n);
        break;
      }
      case 10: {
        // Gives 0 to count() + 1; both of these lie outside the table and must lead to the
        // phantom.
        const int64_t r = static_cast<int64_t>(in_.next()) % (m_.count() + 2);
        DBGOTO(r);
        m_.recno = r >= 1 && r <= m_.count() ? r : m_.count() + 1;
        break;
      }
      case 11:
        DBGOTOP();
        m_.goTop();
        break;
      case 12:
        seek();
        break;
      case 13:
        walk(in_.next() % 2 == 0);
        break;
      case 14:
        index();
        break;
      case 15:
        ORDLISTCLEAR();
        m_.indexed = false;
        break;
      case 16:
        pack();
        break;
      case 17:
        closeAndCompare(true);
        break;
      case 18:
        injectWriteFault(1 + static_cast<int>(in_.next() % 6), sys::diskFullError(), in_.next() % 50);
        // Stays set until recover() clears it, since the write that fails may belong to a later
        // step.
        faultArmed_ = true;
        break;
      case 19:
        sideFileWrites();
        break;
      case 20:
        // compareCurrent leaves the memo out, so this step and the walks and copies are what check
        // its text.
        if (!m_.phantom()) expect(FIELDTEXT("m") == m_.row().memo, "memo of record " + std::to_string(m_.recno));
        break;
      case 21:
        copyInOrder(in_.next() % 2 == 0);
        break;
      default:
        eval();
        break;
    }
  }

  void putKey() {
    const std::string k = text(7);
    FIELDPUT("k", k);
    if (!m_.phantom()) m_.row().key = fitted(k, kKeyWidth);
  }

  void putMemo() {
    const std::string t = memoText();
    FIELDPUT("m", t);
    if (m_.phantom()) return;
    m_.row().memo = t;
    // Each text that is not empty goes to a new block, even when it equals the old one; the old
    // text stays in the file until a pack.
    m_.row().block = t.empty() ? 0 : m_.memo.append(t);
  }

  void index() {
    DBCREATEINDEX("m", "k", [] { return FIELDTEXT("k"); });
    m_.indexed = true;
    m_.goTop();
  }

  void seek() {
    if (!m_.indexed) return;
    const std::string prefix = text(5);
    const bool found = DBSEEK(prefix);
    const std::string cut = prefix.substr(0, kKeyWidth);
    const std::vector<int64_t> o = m_.order();
    // The hit is the first record in key order that starts with the prefix; an empty prefix
    // matches the first record there is. A miss leaves the pointer at the phantom.
    const auto hit = std::find_if(o.begin(), o.end(), [&](int64_t r) {
      return m_.rows[static_cast<size_t>(r - 1)].key.compare(0, cut.size(), cut) == 0;
    });
    m_.recno = hit == o.end() ? m_.count() + 1 : *hit;
    expect(found == (hit != o.end()), "seek \"" + prefix + "\" found " + std::to_string(found));
  }

  // The whole table in the area's order; the deletion mark is tested before any field is read.
  void walk(bool memos) {
    DBGOTOP();
    const std::vector<int64_t> o = m_.order();
    for (const int64_t r : o) {
      const Row& row = m_.rows[static_cast<size_t>(r - 1)];
      const std::string at = "walk at record " + std::to_string(r);
      expect(!DBEOF() && RECNO().asInt() == r, at + ": the pointer is at " + std::to_string(RECNO().asInt()));
      expect(DELETED() == row.deleted, at + ": deletion mark");
      expect(FIELDTEXT("k") == row.key && FIELDTEXT("v") == row.val,
             at + ": fields \"" + FIELDTEXT("k") + FIELDTEXT("v") + "\" not \"" + row.key + row.val + "\"");
      if (memos) expect(FIELDTEXT("m") == row.memo, at + ": memo");
      // Ends at the first disagreement, since every later record would then be out of step too.
      if (!failure_.empty()) return;
      DBSKIP(1);
    }
    expect(DBEOF(), "walk: not at the end after the last record");
    m_.recno = m_.count() + 1;
  }

  // A copy of the table in the area's order (of all rows, or of the marked ones) and its delimited
  // export, read back and compared with the model's rows in that order.
  void copyInOrder(bool markedOnly) {
    // Points into the model's rows, which must not be changed or moved before the loop below has
    // read them.
    std::vector<const Row*> rows;
    for (const int64_t r : m_.order()) {
      const Row& row = m_.rows[static_cast<size_t>(r - 1)];
      if (!markedOnly || row.deleted) rows.push_back(&row);
    }
    DBCOPY("mc", markedOnly ? Condition([] { return DELETED(); }) : Condition());
    std::string lines;
    for (const int64_t r : m_.order()) {
      const Row& row = m_.rows[static_cast<size_t>(r - 1)];
      // The export leaves out marked rows whatever markedOnly says; that choice affects only the
      // copy.
      if (row.deleted) continue;
      const size_t num = row.num.find_first_not_of(' ');
      // Trailing blanks are cut from both texts. For a field of blanks find_last_not_of gives
      // npos, and npos + 1 is 0, so the quotes stay empty. A blank number is written as 0.
      lines += "\"" + row.key.substr(0, row.key.find_last_not_of(' ') + 1) + "\",\"" +
               row.val.substr(0, row.val.find_last_not_of(' ') + 1) + "\"," +
               (num == std::string::npos ? "0" : row.num.substr(num)) + "\r\n";
    }
    DBDELIM(Exchange::Export, "md.txt");
    m_.recno = m_.count() + 1;
    if (!errors_.empty()) return;
    // The end mark follows only when there are rows; an export of none must be an empty file.
    expect(readFile("md.txt") == (lines.empty() ? lines : lines + "\x1A"), "md.txt differs from the model's rows");
    // The copy is read in area 2 so that the table stays open in area 1, which must be selected
    // again at the end because the other steps work there.
    DBSELECTAREA(2);
    DBUSEAREA("mc");
    for (const Row* row : rows) {
      expect(!DBEOF() && DELETED() == row->deleted && FIELDTEXT("k") == row->key && FIELDTEXT("v") == row->val &&
                 FIELDTEXT("m") == row->memo,
             "mc row " + std::to_string(RECNO().asInt()) + " differs from the model's row in that place");
      DBSKIP(1);
    }
    expect(DBEOF(), "mc holds more rows than the model");
    DBUSEAREA("mstru");  // closes mc, which the next copy replaces
    DBSELECTAREA(1);
  }

  // A pass over all records in the area's order that changes a field, marks, or recalls.
  void eval() {
    const unsigned mode = in_.next() % 3;
    // Gives 2 to 4; with 3, the marking pass marks records 3, 6, 9 and so on.
    const int64_t every = 2 + in_.next() % 3;
    // Up to 20 letters with the record number behind them can exceed the field, so the end may be
    // cut. The field is not the index key, so the order holds during the pass.
    const std::string v = text(20);
    int64_t visits = 0;
    DBEVAL([&] {
      const int64_t r = RECNO().asInt();
      // After a write error the pass is ended: the run would have been quit.
      if (!errors_.empty() || ++visits > m_.count() || r < 1 || r > m_.count()) {
        // Reached before the row is looked up, so a bad record number cannot index past the rows,
        // and the visit count stops a pass that would not end. After a write error the check says
        // nothing.
        expect(false, "the pass visits record " + std::to_string(r) + " as its visit " + std::to_string(visits));
        // Record 0 does not exist, so this moves to the phantom and the pass finds its end.
        DBGOTO(0);
        return;
      }
      Row& row = m_.rows[static_cast<size_t>(r - 1)];
      if (mode == 0) {
        FIELDPUT("v", v + std::to_string(r));
        row.val = fitted(v + std::to_string(r), kValWidth);
      } else if (mode == 1 && r % every == 0) {
        DBDELETE();
        row.deleted = true;
      } else if (mode == 2) {
        DBRECALL();
        row.deleted = false;
      }
    });
    m_.recno = m_.count() + 1;
  }

  void pack() {
    DBPACK();
    std::vector<Row> kept;
    m_.memo.startPack();
    for (Row& r : m_.rows) {
      if (r.deleted) continue;
      // Packed texts get new blocks in record order, and the texts of dropped or changed memos
      // vanish from the file.
      r.block = r.memo.empty() ? 0 : m_.memo.appendPacked(r.memo);
      kept.push_back(r);
    }
    m_.memo.finishPack();
    m_.rows = std::move(kept);
    // Record 1 is expected even with an index open, whose first key may belong to another record.
    // If nothing was kept, 1 is the phantom.
    m_.recno = 1;
  }

  void closeAndCompare(bool reopen) {
    DBCLOSEALL();
    // A close that raised an error leaves files that need not match, so nothing is compared.
    if (!errors_.empty()) return;
    expect(withoutDate(readFile("m.dbf")) == withoutDate(m_.dbf()), "m.dbf after close differs from the model");
    expect(readFile("m.dbt") == m_.memo.bytes(), "m.dbt after close differs from the model");
    if (!reopen) return;
    DBUSEAREA("m");
    m_.recno = 1;
    // A table opens without its index, so the index file is added again and the pointer then goes
    // to the top of its order instead of record 1.
    if (m_.indexed) {
      ORDLISTADD("m");
      m_.goTop();
    }
  }

  // Writes of a side file through the write-behind queue, some failing and done again on Retry:
  // the file ends with the latest bytes given for every offset.
  void sideFileWrites() {
    OsFile f;
    if (!f.create("side.bin", false)) return fail("side.bin cannot be created");
    std::string want;
    const unsigned writes = 1 + in_.next() % 12;
    if (in_.next() % 2) {
      injectWriteFault(1 + static_cast<int>(in_.next() % 4), sys::ioError(), in_.next() % 64);
      faultArmed_ = true;  // it may hit a write of the table's files that is still queued
    }
    for (unsigned k = 0; k < writes; ++k) {
      // Offsets are multiples of 16 up to 2032 and lengths run from 1 to 511, so writes often
      // overlap. Each has its own letter, which shows whose bytes ended on top.
      const uint64_t offset = (in_.next() * 16u) % 2048;
      const std::string bytes(1 + in_.next() * 2u, static_cast<char>('a' + k));
      if (!f.writeAt(offset, bytes.data(), bytes.size())) {
        // Refused behind a failed write: Retry does the kept writes again, then this one.
        for (int tries = 0; !f.retryFailedWrites(); ++tries) {
          // Gives up at the fifth failed retry, so a fault that never clears cannot hang the run.
          if (tries > 3) return fail("side.bin: the kept writes fail again and again");
        }
        if (!f.writeAt(offset, bytes.data(), bytes.size())) return fail("side.bin: refused after Retry");
      }
      if (want.size() < offset + bytes.size()) want.resize(offset + bytes.size(), '\0');
      want.replace(offset, bytes.size(), bytes);
    }
    // A failed write may show only when the queue is flushed, so the kept writes are done again
    // and flushed until all are through.
    while (!f.flushWrites()) {
      if (!f.retryFailedWrites()) continue;
    }
    f.close();
    // Drops a fault that has not struck yet, also one armed by an earlier step. faultArmed_ is
    // left set, because a queued write of the table may have been hit and its error may still
    // come.
    injectWriteFault(-1, 0);
    expect(readFile("side.bin") == want, "side.bin does not hold the latest writes");
  }

  void compareCurrent() {
    const std::string at = "record " + std::to_string(m_.recno) + " of " + std::to_string(m_.count());
    expect(RECCOUNT().asInt() == m_.count(), at + ": RECCOUNT " + std::to_string(RECCOUNT().asInt()));
    expect(RECNO().asInt() == m_.recno, at + ": RECNO " + std::to_string(RECNO().asInt()));
    expect(DBEOF() == m_.phantom(), at + ": EOF");
    // The phantom has no row to compare, and after a failure the further checks would add nothing.
    if (m_.phantom() || !failure_.empty()) return;
    const Row& row = m_.row();
    expect(DELETED() == row.deleted, at + ": deletion mark");
    expect(FIELDTEXT("k") == row.key, at + ": k \"" + FIELDTEXT("k") + "\" not \"" + row.key + "\"");
    expect(FIELDTEXT("v") == row.val, at + ": v \"" + FIELDTEXT("v") + "\" not \"" + row.val + "\"");
    // A blank number reads as 0; std::stoll passes over the leading blanks of the others.
    const int64_t num = row.num == std::string(kNumWidth, ' ') ? 0 : std::stoll(row.num);
    expect(FIELDNUM("n").asInt() == num, at + ": n");
  }

  Input& in_;
  Model m_;
  // The errors since the last recover(). While there are any, expect() records nothing.
  std::vector<StoreError> errors_;
  bool faultArmed_ = false;
  std::string failure_;
  std::string trail_;
};

// Takes one byte for each limit, in this order, before any step is read; a read added or moved
// here shifts all the steps of an input. The blocks are a few records long, 42 to 504 bytes for a
// scan, so that small tables already cross their edges.
StoreLimits limitsFrom(Input& in) {
  StoreLimits l;
  l.scanBlockBytes = static_cast<size_t>(kRecordLength) * (1 + in.next() % 12);
  l.jumpBlockBytes = static_cast<size_t>(kRecordLength) * (1 + in.next() % 3);
  l.appendBlockBytes = static_cast<size_t>(kRecordLength) * (1 + in.next() % 6);
  l.pendingBytes = 60u * (in.next() % 8);
  l.flagTestsBeforeScan = static_cast<int64_t>(in.next() % 8);
  l.memoCollectBytes = kBlock * (1 + in.next() % 4);
  // Takes one of the two extremes, 0 or nearly the largest value, so that inputs cover both sides
  // of the threshold.
  l.gatherFromBytes = in.next() % 2 == 0 ? 0 : UINT64_MAX - 1;
  l.gatherBlockBytes = static_cast<size_t>(kRecordLength) * (1 + in.next() % 5);
  return l;
}

}  // namespace

// Returns an empty string when store and model agree, otherwise the first failure and the steps
// that led to it.
std::string runStoreModel(const uint8_t* data, size_t size) {
  Input in(data, size);
  const OptionsForScope limits(withStoreLimits(limitsFrom(in)));
  Run run(in);
  // Declared after run, which its handler refers to, so it is destroyed before it.
  const ScopedStoreHost host(hostAnswering([&run](const StoreError& e) { return run.onError(e); }));
  return run.go();
}

}  // namespace av::model
