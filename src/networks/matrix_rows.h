// The lines of the citation matrix, made where they are written.
//
// The caller gives every record's columns (1 to k) in record order; they are kept in groups of
// consecutive records, and each group is handed to the sink as the length of its text and a
// function that gives it: k characters "0" per line with "1" at the given columns and CR LF between
// lines. Where a worker's core is free, a helper makes the group's text at once, into the group's
// own buffer, while the caller gathers the next records; the maker then waits for the helper and
// gives that buffer. Otherwise the maker makes the text where the sink (FWRITEMADE) asks: the writer
// thread's buffer that stays in its cache just before it copies it into the file. Either way the
// bytes are the same.
//
//   MatrixRows rows(k, [&](size_t n, MatrixRows::Make make, size_t makerBytes) { ... });
//   for (each record) rows.add(itsColumns);
//   rows.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace av {

class MatrixRows {
 public:
  // Gives the n bytes of a group's text: made at p (and returns p), or those its helper made
  // (valid while the maker lives). Called at most once, on any thread.
  using Make = std::function<const char*(char* p)>;
  // Called in record order with a group's text length, its maker and the bytes the maker keeps.
  using Sink = std::function<void(size_t n, Make make, size_t makerBytes)>;

  // groupBytes 0: the group size of the thread's options (0 there: 512 KB of text), at least one
  // line.
  MatrixRows(int64_t columns, Sink sink, size_t groupBytes = 0);
  MatrixRows(const MatrixRows&) = delete;
  MatrixRows& operator=(const MatrixRows&) = delete;

  // The next record's columns; values outside 1 to k are ignored. May hand a group to the sink.
  void add(const std::vector<int64_t>& columns);
  // Hands the last group to the sink; no add after it.
  void finish();

 private:
  struct Group;
  struct Buffers;
  void submit();
  static size_t textBytes(const Group& g, int64_t columns);
  static void build(const Group& g, int64_t columns, char* out);

  const int64_t columns_;
  Sink sink_;
  size_t groupBytes_;
  std::shared_ptr<Group> open_;
  std::shared_ptr<Buffers> buffers_;
};

}  // namespace av
