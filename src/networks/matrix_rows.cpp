#include "networks/matrix_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"
#include "tablestore/files.h"

namespace av {

namespace {

constexpr size_t kBytesInFlight = size_t{16} << 20;  // groups submitted and not yet handed over
constexpr unsigned kMostThreads = 8;
constexpr size_t kGroupBytes = size_t{2} << 20;

unsigned g_threads = 0;   // 0: from the usable cores
size_t g_groupBytes = 0;  // 0: kGroupBytes

}  // namespace

// Consecutive records: their columns one after another, ends_[i] the end of record i's in cols.
struct MatrixRows::Group {
  bool startsFile = false;  // its first line is the file's first: no CR LF before it
  std::vector<int64_t> cols;
  std::vector<size_t> ends;
  std::vector<char> text;
  bool built = false;
};

MatrixRows::MatrixRows(int64_t columns, Sink sink, unsigned threads, size_t groupBytes)
    : columns_(std::max<int64_t>(columns, 0)), sink_(std::move(sink)) {
  const size_t line = static_cast<size_t>(columns_) + 2;
  if (groupBytes == 0) groupBytes = g_groupBytes != 0 ? g_groupBytes : kGroupBytes;
  groupBytes_ = std::max(groupBytes, line);
  maxGroups_ = std::max<size_t>(2, kBytesInFlight / groupBytes_);
  if (threads == 0) threads = defaultThreads();
  threads = std::min<unsigned>(threads, static_cast<unsigned>(maxGroups_));
  open_ = std::make_unique<Group>();
  open_->startsFile = true;
  const sys::SignalsBlocked blocked;  // the helpers leave signals to the program's own thread
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

unsigned MatrixRows::defaultThreads() {
  return g_threads != 0 ? g_threads : std::min(kMostThreads, sys::usableCores() - 1);
}

ScopedMatrixRowsDefaults::ScopedMatrixRowsDefaults(unsigned threads, size_t groupBytes)
    : savedThreads_(g_threads), savedGroupBytes_(g_groupBytes) {
  g_threads = threads;
  g_groupBytes = groupBytes;
}

ScopedMatrixRowsDefaults::~ScopedMatrixRowsDefaults() {
  g_threads = savedThreads_;
  g_groupBytes = savedGroupBytes_;
}

MatrixRows::~MatrixRows() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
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
  handOver(true);
}

// Gives the open group to a helper (or builds it here when there is none) and starts a new one.
void MatrixRows::submit() {
  std::unique_ptr<Group> g = std::move(open_);
  open_ = std::make_unique<Group>();
  if (threads_.empty()) {
    make(*g);
    g->built = true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!g->built) toBuild_.push_back(g.get());
    inOrder_.push_back(std::move(g));
  }
  queued_.notify_one();
  handOver(false);
}

// Hands the built groups at the front to the sink, in order. Waits for the oldest while the bound
// is reached, or until every group is handed over when `all`.
void MatrixRows::handOver(bool all) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (inOrder_.empty()) return;
    if (!inOrder_.front()->built) {
      if (!all && inOrder_.size() < maxGroups_) return;
      ready_.wait(lock, [this] { return inOrder_.front()->built; });
    }
    std::unique_ptr<Group> g = std::move(inOrder_.front());
    inOrder_.pop_front();
    lock.unlock();
    if (sink_ && !g->text.empty()) sink_(std::move(g->text));
    lock.lock();
  }
}

void MatrixRows::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !toBuild_.empty(); });
    if (toBuild_.empty()) return;
    Group* g = toBuild_.front();
    toBuild_.pop_front();
    lock.unlock();
    make(*g);
    lock.lock();
    g->built = true;
    ready_.notify_all();
  }
}

// The group's text, for the sink, in a buffer that an earlier write left where there is one.
void MatrixRows::make(Group& g) {
  const size_t n = textBytes(g, columns_);
  if (n > 0) {
    g.text = writeBuffer(n);
    build(g, columns_, g.text.data());
  }
  std::vector<int64_t>().swap(g.cols);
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
