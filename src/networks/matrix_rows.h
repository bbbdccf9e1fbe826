// The lines of the citation matrix, made on several threads and handed back in record order.
//
// The caller gives every record's columns (1 to k) in record order; helper threads turn groups of
// consecutive records into their text, k characters "0" per line with "1" at the given columns and
// CR LF between lines, and the caller's own thread receives the text in order, group by group, to
// write it. The groups waiting or in the making hold at most a fixed number of bytes, so memory
// stays bounded however many records there are; the caller waits when that bound is reached.
// Each group's text comes in a buffer of its own (writeBuffer of files.h), which the sink may keep:
// one thread writes the whole file in order, in large writes, without copying the text again.
//
//   MatrixRows rows(k, [&](std::vector<char>&& text) { FWRITE(out, std::move(text)); });
//   for (each record) rows.add(itsColumns);
//   rows.finish();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace av {

class MatrixRows {
 public:
  using Sink = std::function<void(std::vector<char>&& text)>;

  // threads 0: defaultThreads(); groupBytes 0: the default group size (2 MB).
  MatrixRows(int64_t columns, Sink sink, unsigned threads = 0, size_t groupBytes = 0);
  ~MatrixRows();
  MatrixRows(const MatrixRows&) = delete;
  MatrixRows& operator=(const MatrixRows&) = delete;

  // The helper threads that `threads` 0 gives: the usable cores but one, at most 8.
  static unsigned defaultThreads();

  // The next record's columns; values outside 1 to k are ignored. May hand finished text to the sink.
  void add(const std::vector<int64_t>& columns);
  // Hands every remaining line to the sink; no add after it.
  void finish();

 private:
  struct Group;
  void submit();
  void handOver(bool all);
  void work();
  void make(Group& g);
  static size_t textBytes(const Group& g, int64_t columns);
  static void build(const Group& g, int64_t columns, char* out);

  const int64_t columns_;
  Sink sink_;
  size_t groupBytes_;
  size_t maxGroups_;
  std::unique_ptr<Group> open_;

  std::mutex mutex_;
  std::condition_variable ready_;               // a group was built
  std::condition_variable queued_;              // a group waits for a thread, or the end
  std::deque<std::unique_ptr<Group>> inOrder_;  // submitted, oldest first
  std::deque<Group*> toBuild_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Sets the helper count and group size that 0 gives for a scope, and restores the ones before it;
// tests choose the helper count and small groups with it. 0 keeps the machine's default.
class ScopedMatrixRowsDefaults {
 public:
  ScopedMatrixRowsDefaults(unsigned threads, size_t groupBytes);
  ~ScopedMatrixRowsDefaults();
  ScopedMatrixRowsDefaults(const ScopedMatrixRowsDefaults&) = delete;
  ScopedMatrixRowsDefaults& operator=(const ScopedMatrixRowsDefaults&) = delete;

 private:
  unsigned savedThreads_;
  size_t savedGroupBytes_;
};

}  // namespace av
