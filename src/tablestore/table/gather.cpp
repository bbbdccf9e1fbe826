// The gather block of a table (see table_file.h): the records a walk in an order of its own is about
// to visit, read in ascending record order in large pieces. A walk that visits more records than the
// block holds plans its batches at once: one pass over the table keeps the first batch and writes
// every later one, in record order, into a work file beside the table, from which each is read back
// in one piece when the walk reaches it.
#include <algorithm>
#include <cstring>

#include "tablestore/file_names.h"
#include "tablestore/io/own_files.h"
#include "tablestore/memory_budget.h"
#include "tablestore/store_errors.h"
#include "tablestore/table/table_file.h"

namespace av {

TableFile::GatherPlan::~GatherPlan() {
  if (!file.isOpen()) return;
  const std::string path = file.path();
  file.dropFailedWrites();
  file.close();
  int err = 0;
  eraseUnlockedFile(path, &err);
}

bool TableFile::gatherWorthwhile() const {
  return static_cast<uint64_t>(diskCount_) * static_cast<uint64_t>(recordLength_) >= gatherFromBytes_;
}

char* TableFile::gatheredSlot(int64_t recno) {
  if (gatheredRecnos_.empty() || recno < 1 || recno > UINT32_MAX) return nullptr;
  const auto it = std::lower_bound(gatheredRecnos_.begin(), gatheredRecnos_.end(), static_cast<uint32_t>(recno));
  if (it == gatheredRecnos_.end() || *it != recno) return nullptr;
  return gathered_.data() + static_cast<size_t>(it - gatheredRecnos_.begin()) * static_cast<size_t>(recordLength_);
}

void TableFile::dropGathered() {
  gatheredRecnos_.clear();
  gathered_.clear();
  gathered_.shrink_to_fit();
  plan_.reset();
}

void TableFile::overlayGathered() {
  const size_t r = static_cast<size_t>(recordLength_);
  for (const auto& [recno, h] : pending_) {
    if (char* slot = gatheredSlot(recno)) std::memcpy(slot, h.now.data(), r);
  }
  for (const auto& [recno, flag] : flags_) {
    if (char* slot = gatheredSlot(recno)) slot[0] = flag;
  }
}

// Calls take(k, bytes) for each k < n with the bytes of record recnoAt(k), the record numbers being
// ascending, read in pieces of at most a read block: neighbours closer than kGatherGapBytes share a
// piece. False, with the read error raised, when a read fails.
template <class RecnoAt, class Take>
bool TableFile::readAscending(size_t n, RecnoAt recnoAt, Take take) {
  const size_t r = static_cast<size_t>(recordLength_);
  const int64_t gap = std::max<int64_t>(1, static_cast<int64_t>(kGatherGapBytes / r));
  const int64_t span = std::max<int64_t>(cacheCapacity_, gap);
  std::vector<char> piece;
  for (size_t i = 0; i < n;) {
    const int64_t first = recnoAt(i);
    size_t j = i;
    while (j + 1 < n && recnoAt(j + 1) - first < span && recnoAt(j + 1) - recnoAt(j) <= gap) ++j;
    const size_t want = static_cast<size_t>(recnoAt(j) - first + 1) * r;
    if (piece.size() < want) piece.resize(want);
    size_t got = 0;
    const bool ok = file_.readAt(recordOffset(first), piece.data(), want, &got);
    if (!ok || got < want) {
      raiseError(errors::readRecord(file_.path(), ok ? 0 : file_.error()));
      return false;
    }
    for (size_t k = i; k <= j; ++k) take(k, piece.data() + static_cast<size_t>(recnoAt(k) - first) * r);
    i = j + 1;
  }
  return true;
}

// The record numbers on disk among recnos, ascending and each once.
std::vector<uint32_t> TableFile::onDisk(std::vector<uint32_t> recnos) const {
  std::sort(recnos.begin(), recnos.end());
  recnos.erase(std::unique(recnos.begin(), recnos.end()), recnos.end());
  while (!recnos.empty() && recnos.back() > diskCount_) recnos.pop_back();
  if (!recnos.empty() && recnos.front() < 1) recnos.erase(recnos.begin());
  return recnos;
}

void TableFile::gather(std::vector<uint32_t> recnos) {
  dropGathered();
  recnos = onDisk(std::move(recnos));
  if (recnos.size() > static_cast<size_t>(gatherCapacity_)) recnos.resize(static_cast<size_t>(gatherCapacity_));
  if (recnos.empty()) return;
  writeBack();  // the records' changes reach the file first, so that what is read is what they hold
  if (!writesLanded()) return;
  const size_t r = static_cast<size_t>(recordLength_);
  gathered_.resize(recnos.size() * r);
  const auto recnoAt = [&recnos](size_t k) -> int64_t { return recnos[k]; };
  if (!readAscending(recnos.size(), recnoAt,
                     [&](size_t k, const char* bytes) { std::memcpy(gathered_.data() + k * r, bytes, r); })) {
    dropGathered();
    return;
  }
  gatheredRecnos_ = std::move(recnos);
  overlayGathered();
  memoryGrewBy(gathered_.size());
}

int64_t TableFile::gatherInBatches(std::vector<uint32_t> order) {
  dropGathered();
  const size_t r = static_cast<size_t>(recordLength_);
  if (order.size() <= static_cast<size_t>(gatherCapacity_)) return 0;
  // The plan's own lists (12 bytes a record at most at once) come out of the gather block's bytes.
  const size_t blockBytes = static_cast<size_t>(gatherCapacity_) * r;
  const size_t listBytes = order.size() * 12;
  const size_t cap = std::max<size_t>(1, (blockBytes > listBytes ? blockBytes - listBytes : blockBytes / 16) / r);
  writeBack();
  if (!writesLanded()) return 0;
  auto plan = std::make_unique<GatherPlan>();
  if (!plan->file.create(std::string(withoutExtension(fileName_)) + ".sr3", true)) return 0;
  const size_t batches = (order.size() + cap - 1) / cap;
  plan->batches.resize(batches);
  // Every record to gather as (record number, batch) in one 64-bit value, so that sorting them gives
  // the order of the pass.
  std::vector<uint64_t> all;
  all.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    if (order[k] >= 1 && order[k] <= diskCount_) all.push_back(uint64_t{order[k]} << 32 | (k / cap));
  }
  order.clear();
  order.shrink_to_fit();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end(), [](uint64_t a, uint64_t b) { return a >> 32 == b >> 32; }),
            all.end());
  for (const uint64_t e : all) plan->batches[static_cast<size_t>(e & 0xFFFFFFFFu)].push_back(static_cast<uint32_t>(e >> 32));
  plan->offsets.assign(batches, 0);
  for (size_t b = 1; b + 1 < batches; ++b) plan->offsets[b + 1] = plan->offsets[b] + plan->batches[b].size() * r;

  // Each later batch is written through a buffer of its own, in record order.
  const size_t bufferBytes = std::max(r, std::min<size_t>(size_t(256) << 10, cap * r / batches));
  std::vector<std::vector<char>> buffers(batches);
  std::vector<uint64_t> written(batches, 0);
  bool ok = true;
  const auto put = [&](size_t b) {
    if (ok && !plan->file.writeAt(plan->offsets[b] + written[b], buffers[b].data(), buffers[b].size())) ok = false;
    written[b] += buffers[b].size();
    buffers[b].clear();
  };
  gathered_.resize(plan->batches[0].size() * r);
  memoryGrewBy(gathered_.size() + all.size() * sizeof(uint64_t));
  size_t kept = 0;
  const auto recnoAt = [&all](size_t k) -> int64_t { return static_cast<int64_t>(all[k] >> 32); };
  const bool read = readAscending(all.size(), recnoAt, [&](size_t k, const char* bytes) {
    const size_t b = static_cast<size_t>(all[k] & 0xFFFFFFFFu);
    if (b == 0) {
      std::memcpy(gathered_.data() + kept++ * r, bytes, r);
      return;
    }
    buffers[b].insert(buffers[b].end(), bytes, bytes + r);
    if (buffers[b].size() >= bufferBytes) put(b);
  });
  for (size_t b = 1; b < batches; ++b) {
    if (!buffers[b].empty()) put(b);
  }
  if (!read || !ok || !plan->file.flushWrites()) {
    dropGathered();
    return 0;
  }
  gatheredRecnos_ = std::move(plan->batches[0]);
  overlayGathered();
  plan_ = std::move(plan);
  return static_cast<int64_t>(cap);
}

bool TableFile::gatherBatch(size_t b) {
  if (!plan_ || b == 0 || b >= plan_->batches.size()) return false;
  std::vector<uint32_t> recnos = std::move(plan_->batches[b]);
  const size_t want = recnos.size() * static_cast<size_t>(recordLength_);
  gatheredRecnos_.clear();
  gathered_.resize(want);
  size_t got = 0;
  if (!plan_->file.readAt(plan_->offsets[b], gathered_.data(), want, &got) || got < want) {
    dropGathered();
    return false;
  }
  gatheredRecnos_ = std::move(recnos);
  overlayGathered();
  return true;
}

}  // namespace av
