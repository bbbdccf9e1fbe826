#include "networks/matrix_rows.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "tablestore/workers.h"

#include "tablestore/context.h"

namespace av {

namespace {

// Small enough that the writer thread's buffer stays in its core's cache between making the text
// and copying it into the file.
constexpr size_t kGroupBytes = size_t{512} << 10;

}  // namespace

// The text buffers of the groups written so far, for the next groups' helpers: made again into
// pages that are mapped already, instead of new pages the system must clear first. The queue's
// bound on the bytes it holds bounds them too.
struct MatrixRows::Buffers {
  std::mutex mutex;
  std::vector<std::vector<char>> spare;

  std::vector<char> take() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (spare.empty()) return {};
    std::vector<char> b = std::move(spare.back());
    spare.pop_back();
    return b;
  }
  void give(std::vector<char> b) {
    if (b.capacity() == 0) return;
    const std::lock_guard<std::mutex> lock(mutex);
    spare.push_back(std::move(b));
  }
};

// Consecutive records: their columns one after another, ends[i] the end of record i's in cols.
struct MatrixRows::Group {
  bool startsFile = false;  // its first line is the file's first: no CR LF before it
  std::vector<int64_t> cols;
  std::vector<size_t> ends;
  std::shared_ptr<Buffers> buffers;
  std::vector<char> text;  // made by the helper; empty where it had no memory
  Task helper;

  ~Group() {
    helper = Task();  // awaited before its text goes back
    if (buffers != nullptr) buffers->give(std::move(text));
  }
};

MatrixRows::MatrixRows(int64_t columns, Sink sink, size_t groupBytes)
    : columns_(std::max<int64_t>(columns, 0)), sink_(std::move(sink)), buffers_(std::make_shared<Buffers>()) {
  const size_t line = static_cast<size_t>(columns_) + 2;
  if (groupBytes == 0) groupBytes = options().matrixGroupBytes != 0 ? options().matrixGroupBytes : kGroupBytes;
  groupBytes_ = std::max(groupBytes, line);
  open_ = std::make_shared<Group>();
  open_->startsFile = true;
}

void MatrixRows::add(const std::vector<int64_t>& columns) {
  for (int64_t c : columns) {
    if (c >= 1 && c <= columns_) open_->cols.push_back(c);
  }
  open_->ends.push_back(open_->cols.size());
  if (open_->ends.size() * (static_cast<size_t>(columns_) + 2) >= groupBytes_) submit();
}

void MatrixRows::finish() {
  if (!open_->ends.empty()) submit();
}

// Hands the open group to the sink and starts a new one; a helper makes its text where a core is free.
void MatrixRows::submit() {
  std::shared_ptr<Group> g = std::move(open_);
  open_ = std::make_shared<Group>();
  const size_t n = textBytes(*g, columns_);
  if (n == 0) return;
  size_t makerBytes = sizeof(Group) + g->cols.capacity() * sizeof(int64_t) + g->ends.capacity() * sizeof(size_t);
  Group* group = g.get();
  const int64_t k = columns_;
  g->buffers = buffers_;
  g->helper = workers().tryStart(WorkerKind::matrixLines, [group, k, n] {
    try {
      group->text = group->buffers->take();
      group->text.resize(n);
      build(*group, k, group->text.data());
    } catch (const std::bad_alloc&) {  // the maker makes the text itself
      std::vector<char>().swap(group->text);
    }
  });
  if (!g->helper.empty()) makerBytes += n;
  Make make = [g, k, n](char* p) -> const char* {
    g->helper.join();
    if (g->text.size() == n) return g->text.data();
    build(*g, k, p);
    return p;
  };
  sink_(n, std::move(make), makerBytes);
}

size_t MatrixRows::textBytes(const Group& g, int64_t columns) {
  const size_t rows = g.ends.size();
  const size_t breaks = g.startsFile ? rows - 1 : rows;
  return rows * static_cast<size_t>(columns) + 2 * breaks;
}

// The group's lines: k "0" each, "1" at its columns, CR LF before every line but the file's first.
void MatrixRows::build(const Group& g, int64_t columns, char* p) {
  const size_t k = static_cast<size_t>(columns);
  size_t from = 0;
  for (size_t r = 0; r < g.ends.size(); ++r) {
    if (r > 0 || !g.startsFile) {
      *p++ = '\r';
      *p++ = '\n';
    }
    std::memset(p, '0', k);
    for (size_t i = from; i < g.ends[r]; ++i) p[g.cols[i] - 1] = '1';
    from = g.ends[r];
    p += k;
  }
}

}  // namespace av
