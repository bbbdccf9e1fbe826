/*
 * Moves a record pointer through an open table and passes changed fields back to it. The public
 * moves first commit the pending record, then end in load(), which only notes the record number,
 * or in toPhantom(). Later field reads fetch the bytes through rec(), while field writes go
 * through writable(), which sets dirty_ for the next commit(). With a controlling index the steps
 * follow its entries through a cached position that each move drops or sets anew; a filter is
 * tested on top of either order.
 */
#include "tablestore/table/work_area.h"

#include <algorithm>
#include <cstring>

#include "tablestore/host.h"
#include "tablestore/progress.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"

namespace av {

// Exactly width bytes are copied, without a terminator, so layoutNumber must give at least that
// many. They are copied on overflow too; the result only reports it.
bool numberFieldBytes(const Number& value, const Field& field, char* out) {
  bool overflow = false;
  const Text text = layoutNumber(value, field.width, field.decimals, &overflow);
  std::memcpy(out, text.data(), static_cast<size_t>(field.width));
  return !overflow;
}

// A plain integer (no point, at most 18 digits) is read here; every other text is read by VAL, so a
// field and VAL of the same text give the same value to the last bit.
Number numberFromField(const char* bytes, const Field& field) {
  const int w = field.width;
  int p = 0;
  while (p < w && (bytes[p] == ' ' || bytes[p] == '\t' || bytes[p] == '\r' || bytes[p] == '\n')) ++p;
  bool negative = false;
  if (p < w && (bytes[p] == '-' || bytes[p] == '+')) negative = bytes[p++] == '-';
  const int firstDigit = p;
  int64_t whole = 0;
  // Digits past the 18th are counted but not added, so whole cannot overflow; the count then makes
  // plain false and VAL reads the text instead.
  for (; p < w && bytes[p] >= '0' && bytes[p] <= '9'; ++p)
    if (p - firstDigit < 18) whole = whole * 10 + (bytes[p] - '0');
  // Any character but a point may end the digits. In a field of width 5, "  -42" gives 42 with
  // negative set, hence -42; an all-blank field has no digits and gives 0.
  const bool plain = p - firstDigit <= 18 && (p == w || bytes[p] != '.');
  if (plain && field.decimals == 0) return Number::integer(negative ? -whole : whole, w, 0);
  const Number read = VAL(std::string_view(bytes, static_cast<size_t>(w)));
  if (field.decimals == 0 && !read.isFloat) return Number::integer(read.i, w, 0);
  // The width passed on is that of the digits before the point: width 8 with 2 decimals leaves 5,
  // one place going to the point itself.
  return Number::floating(read.value(), field.decimals > 0 ? w - field.decimals - 1 : w, field.decimals);
}

// The pending state is cleared without being written, so a table still open here must go through
// close() first.
void WorkArea::attach(std::unique_ptr<TableFile> table, bool atPhantom) {
  table_ = std::move(table);
  gatherFrom_ = gatherEnd_ = planFrom_ = planEnd_ = 0;
  filter_ = nullptr;
  filterText_.clear();
  indexes_.clear();
  order_ = nullptr;
  dirty_ = isNew_ = found_ = bof_ = false;
  if (atPhantom || table_->count() == 0)
    toPhantom();
  else
    load(1);
}

void WorkArea::close() {
  if (!table_) return;
  // Commit comes before the indexes are closed, because it may still have to change their entries.
  commit();
  for (auto& index : indexes_) closeIndex(*index);
  indexes_.clear();
  order_ = nullptr;
  filter_ = nullptr;
  table_->close();
  table_.reset();
  rec_ = nullptr;
  recno_ = 0;
  eof_ = true;
  bof_ = found_ = false;
}

// Clearing rec_ defers the read to rec(). Nothing is committed here, so callers that may have a
// pending record commit before they move.
void WorkArea::load(int64_t recno) {
  rec_ = nullptr;
  recno_ = recno;
  eof_ = false;
  orderPosValid_ = false;
  checkInterrupt();
}

// rec_ is set to the blank record at once, so rec() does not ask the table for a record past its
// end.
void WorkArea::toPhantom() {
  recno_ = table_->count() + 1;
  rec_ = table_->blankRecord();
  eof_ = true;
  orderPosValid_ = false;
}

char* WorkArea::writable() {
  if (atPhantom()) return nullptr;
  if (!dirty_) {
    const size_t r = static_cast<size_t>(table_->recordLength());
    const char* bytes = rec();
    // After a commit rec_ may still point into current_; assigning the buffer to itself is avoided
    // then.
    if (bytes != current_.data()) current_.assign(bytes, bytes + r);
    if (!indexes_.empty()) original_ = current_;
    rec_ = current_.data();
    dirty_ = true;
  }
  return current_.data();
}

void WorkArea::commit() {
  if (!dirty_) return;
  // Cleared before the writes, so a commit reached again while they run returns at once.
  dirty_ = false;
  table_->writeRecord(recno_, current_.data());
  // For an appended record original_ was not filled, since dirty_ was already set when its fields
  // were changed; isNew_ tells this case apart.
  if (!indexes_.empty()) maintainIndexes(original_.data(), current_.data(), isNew_);
  isNew_ = false;
}

bool WorkArea::passes() { return !filter_ || filter_(); }

// Natural-order and index-order single steps, ignoring the filter.
bool WorkArea::stepForward() {
  if (atPhantom()) {
    toPhantom();
    return false;
  }
  if (!order_) {
    if (recno_ >= table_->count()) {
      toPhantom();
      return false;
    }
    load(recno_ + 1);
    return true;
  }
  const int64_t pos = orderPosition();
  // Without an entry of its own the record stands before the entry at pos, so that one is already
  // the next. With pos 4, an exact match goes on to 5, an inexact one to 4.
  const int64_t next = orderPosExact_ ? pos + 1 : pos;
  if (next >= order_->keys->size()) {
    toPhantom();
    return false;
  }
  loadAt(next);
  return true;
}

bool WorkArea::stepBack() {
  if (!order_) {
    if (atPhantom()) {
      if (table_->count() == 0) return false;
      load(table_->count());
      return true;
    }
    if (recno_ <= 1) return false;
    load(recno_ - 1);
    return true;
  }
  // From the phantom record the position is one past the last entry, so a step back lands on the
  // last one.
  const int64_t pos = atPhantom() ? order_->keys->size() : orderPosition();
  if (pos - 1 < 0) return false;
  loadAt(pos - 1);
  return true;
}

int64_t WorkArea::orderPosition() {
  if (orderPosValid_) return orderPos_;
  const std::string key = keyOf(*order_, rec());
  const int64_t pos = order_->keys->lowerBound(key, static_cast<uint32_t>(recno_));
  orderPos_ = pos;
  // Key and record number must both match, as equal keys may belong to several records.
  orderPosExact_ = pos < order_->keys->size() && order_->keys->recnoAt(pos) == static_cast<uint32_t>(recno_) &&
                   order_->keys->keyAt(pos) == key;
  orderPosValid_ = true;
  return pos;
}

// load() invalidates the cached position, so it is set afterwards. This spares the next step a key
// search and lets keyFieldFromIndex work.
void WorkArea::loadAt(int64_t pos) {
  load(order_->keys->recnoAt(pos));
  orderPos_ = pos;
  orderPosExact_ = true;
  orderPosValid_ = true;
}

void WorkArea::goTop() {
  // Done before entry 0 is looked up, since the commit may change which entry comes first.
  commit();
  found_ = false;
  bof_ = false;
  if (order_) {
    if (order_->keys->size() == 0) {
      toPhantom();
      return;
    }
    loadAt(0);
  } else {
    if (table_->count() == 0) {
      toPhantom();
      return;
    }
    load(1);
  }
  if (filter_ && !passes()) skipForward(1);
}

// Goes by record number alone, without regard to filter or index order. A number out of range
// leads to the phantom record with bof_ set.
void WorkArea::goTo(int64_t recno) {
  commit();
  found_ = false;
  if (recno >= 1 && recno <= table_->count()) {
    load(recno);
    bof_ = false;
  } else {
    toPhantom();
    bof_ = true;
  }
}

void WorkArea::skipForward(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    // Records that fail the filter are passed over without counting towards n.
    do {
      if (!stepForward()) {
        eof_ = true;
        bof_ = false;
        return;
      }
    } while (filter_ && !passes());
  }
  bof_ = false;
}

void WorkArea::skipBack(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    bool moved;
    do {
      moved = stepBack();
    } while (moved && filter_ && !passes());
    if (!moved) {
      goTop();
      // Set after goTop(), which clears it. The pointer is then back on the first record that
      // passes the filter.
      bof_ = true;
      return;
    }
  }
  eof_ = atPhantom();
  bof_ = false;
}

void WorkArea::skip(int64_t n) {
  commit();
  found_ = false;
  if (n == 0) {
    // Drops the bytes held, so the next field access takes them from the table again.
    if (!atPhantom()) load(recno_);
    return;
  }
  if (ordered()) {
    if (n > 0)
      skipForward(n);
    else
      skipBack(-n);
    return;
  }
  const int64_t count = table_->count();
  if (n > 0) {
    // With 10 records, skip(3) from record 8 would reach 11 and so goes to the phantom record.
    if (atPhantom() || recno_ + n > count)
      toPhantom();
    else
      load(recno_ + n);
    bof_ = false;
    return;
  }
  if (count == 0) {
    bof_ = true;
    return;
  }
  // The phantom's number is count + 1, so skip(-1) from there lands on the last record.
  const int64_t target = recno_ + n;
  if (target < 1) {
    load(1);
    bof_ = true;
  } else {
    load(target);
    bof_ = false;
  }
}

const char* WorkArea::keyFieldFromIndex(int pos) {
  // Once rec_ is set the record's own bytes are used, which also keeps pending changes visible.
  // The entry serves only when the cached position is exactly this record's.
  if (rec_ || !order_ || !order_->keyIsField || order_->exprField != pos || !orderPosValid_ || !orderPosExact_)
    return nullptr;
  keyField_.resize(static_cast<size_t>(order_->keys->keyWidth()));
  order_->keys->copyKey(orderPos_, keyField_.data());
  return keyField_.data();
}

Text WorkArea::fieldText(int pos) {
  const Field& f = table_->fields()[static_cast<size_t>(pos - 1)];
  if (f.type == 'M') return atPhantom() ? Text() : table_->readMemo(rec() + f.offset);
  if (const char* key = keyFieldFromIndex(pos)) return Text(key, static_cast<size_t>(f.width));
  return Text(rec() + f.offset, static_cast<size_t>(f.width));
}

// The view points into the record, keyField_ or memoText_, so a caller must copy it before a move,
// a change or another field read can replace those bytes.
std::string_view WorkArea::fieldView(int pos) {
  const Field& f = table_->fields()[static_cast<size_t>(pos - 1)];
  if (f.type == 'M') {
    if (atPhantom()) return std::string_view();
    memoText_ = table_->readMemo(rec() + f.offset);
    return memoText_;
  }
  if (const char* key = keyFieldFromIndex(pos)) return std::string_view(key, static_cast<size_t>(f.width));
  return std::string_view(rec() + f.offset, static_cast<size_t>(f.width));
}

Number WorkArea::fieldNum(int pos) {
  const Field& f = table_->fields()[static_cast<size_t>(pos - 1)];
  return numberFromField(rec() + f.offset, f);
}

void WorkArea::putText(int pos, std::string_view text) {
  const Field& f = table_->fields()[static_cast<size_t>(pos - 1)];
  if (atPhantom()) return;
  if (f.type == 'N') {
    raiseError(errors::dataType(f.name));
    return;
  }
  if (f.type == 'M') {
    const std::string block = table_->writeMemo(text);
    // The record holds only the 10-byte reference that writeMemo returned; the memo's text is
    // stored apart from it.
    std::memcpy(writable() + f.offset, block.data(), 10);
    return;
  }
  char* dst = writable() + f.offset;
  const size_t w = static_cast<size_t>(f.width);
  // Longer text is cut to the field width and shorter text is padded, so no old bytes remain: "ab"
  // in a field of width 5 is stored with three blanks after it.
  const size_t n = text.size() < w ? text.size() : w;
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, ' ', w - n);
}

void WorkArea::putNum(int pos, const Number& value) {
  const Field& f = table_->fields()[static_cast<size_t>(pos - 1)];
  if (atPhantom()) return;
  if (f.type != 'N') {
    raiseError(errors::dataType(f.name));
    return;
  }
  // The asterisks stay in the record when the user lets the assignment go through.
  if (!numberFieldBytes(value, f, writable() + f.offset)) raiseError(errors::dataWidth(f.name));
}

void WorkArea::append() { appendBytes(table_->blankRecord()); }

void WorkArea::appendBytes(const char* bytes) {
  // The previous pending record must be written before current_ is overwritten.
  commit();
  const size_t r = static_cast<size_t>(table_->recordLength());
  current_.assign(bytes, bytes + r);
  // The table grows at once, so count() is the new record's number. dirty_ stays set so that later
  // field changes and the index entries follow at commit.
  table_->append(current_.data());
  recno_ = table_->count();
  rec_ = current_.data();
  dirty_ = true;
  isNew_ = true;
  eof_ = bof_ = found_ = false;
  orderPosValid_ = false;
  checkInterrupt();
}

// A record not read yet is marked or recalled without reading it where the table can note its flag:
// no key of an open index depends on the flag, since every key is read from a field.
void WorkArea::setDeleted(bool deleted) {
  if (atPhantom()) return;
  if (rec_ == nullptr && !dirty_ &&
      std::all_of(indexes_.begin(), indexes_.end(), [](const auto& index) { return index->exprField > 0; }) &&
      table_->setDeletedFlag(recno_, deleted)) {
    return;
  }
  const char flag = deleted ? '*' : ' ';
  // A flag that already has the wanted value creates no pending record.
  if (rec()[0] == flag) return;
  writable()[0] = flag;
}

// The first gather of a walk that has more entries ahead than the gather block holds plans them all
// in batches (TableFile::gatherInBatches); the walk then takes batch after batch, as long as it goes
// on from one entry to the next.
void WorkArea::gatherAhead() {
  if (!order_ || atPhantom() || !table_->gatherWorthwhile()) return;
  const int64_t pos = orderPosition();
  if (!orderPosExact_ || (pos >= gatherFrom_ && pos < gatherEnd_)) return;
  const int64_t size = order_->keys->size();
  // The walk must stand exactly where the last batch ended. With planFrom_ 100 and planBatch_ 50,
  // position 200 asks for batch 2.
  if (pos == gatherEnd_ && pos < planEnd_ &&
      table_->gatherBatch(static_cast<size_t>((pos - planFrom_) / planBatch_))) {
    gatherFrom_ = pos;
    gatherEnd_ = std::min(size, pos + planBatch_);
    return;
  }
  // Off the plan, or when its batch could not be had, the plan is dropped and a single block is
  // gathered.
  planFrom_ = planEnd_ = 0;
  const int64_t end = std::min(size, pos + table_->gatherCapacity());
  // Only with no gathered range noted does the plan reach to the last entry; otherwise last equals
  // end and no batches are planned.
  const int64_t last = gatherFrom_ == 0 && gatherEnd_ == 0 ? size : end;
  const auto recnosOf = [this, pos](int64_t until) {
    std::vector<uint32_t> recnos;
    recnos.reserve(static_cast<size_t>(until - pos));
    for (int64_t k = pos; k < until; ++k) recnos.push_back(order_->keys->recnoAt(k));
    return recnos;
  };
  if (last > end) {
    planBatch_ = table_->gatherInBatches(recnosOf(last));
    if (planBatch_ > 0) {
      planFrom_ = pos;
      planEnd_ = last;
      gatherFrom_ = pos;
      gatherEnd_ = std::min(size, pos + planBatch_);
      return;
    }
  }
  table_->gather(recnosOf(end));
  gatherFrom_ = pos;
  gatherEnd_ = end;
}

void WorkArea::endGather() {
  gatherFrom_ = gatherEnd_ = planFrom_ = planEnd_ = 0;
  if (table_) table_->dropGathered();
}

void WorkArea::pack() {
  if (!table_->exclusive()) {
    raiseError(errors::exclusiveRequired(table_->fileName()));
    return;
  }
  commit();
  // Gathered ranges are entry positions, which no longer hold once the entries are rebuilt.
  endGather();
  table_->pack();
  for (auto& index : indexes_) {
    // A background write may still be reading the entries that are about to be replaced.
    awaitIndexFile(*index);
    auto keys = newIndexKeys(index->path, index->keys->keyText(), index->keys->keyWidth(), index->keys->unique());
    // Packing can renumber records, so every entry is built anew from the packed table, with the
    // key text, width and uniqueness kept.
    for (int64_t r = 1; r <= table_->count(); ++r)
      keys->add(keyOf(*index, table_->record(r)), static_cast<uint32_t>(r));
    keys->finish();
    index->keys = std::move(keys);
    index->dirty = true;
  }
  found_ = bof_ = false;
  if (table_->count() > 0)
    load(1);
  else
    toPhantom();
}

void WorkArea::eval(const Action& action, const Condition& condition) {
  RowProgress progress("Updating ", table_->fileName(), table_->count());
  goTop();
  while (!atPhantom()) {
    progress.step();
    if (!condition || condition()) action();
    // Commits what the action changed before moving on, and respects filter and index order.
    skip(1);
  }
}

void WorkArea::locate(const Condition& condition) {
  goTop();
  while (!atPhantom()) {
    if (condition()) {
      // Set only on the way out, because skip() and goTop() clear it.
      found_ = true;
      return;
    }
    skip(1);
  }
  found_ = false;
}

// The pointer stays where it is, even on a record that fails; the filter takes effect with the
// next goTop() or skip(). An empty condition lets every record pass.
void WorkArea::setFilter(const Condition& condition, std::string_view text) {
  filter_ = condition;
  filterText_ = std::string(text);
}

}  // namespace av
