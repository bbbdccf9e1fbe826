#include "tablestore/io/read_map.h"

#include <algorithm>
#include <atomic>

#include "platform/system.h"
#include "tablestore/io/file_system.h"
#include "tablestore/memory_budget.h"

namespace av {

namespace {

// A touch of one page can map the whole folio of the system's cache that holds it (up to 2 MB, and
// 1 MB is common on Linux 6.x for files written in large pieces), so a read is counted as touching
// every 2 MB block of address space it lies in.
constexpr unsigned kBlockShift = 21;
constexpr uint64_t kBlock = uint64_t(1) << kBlockShift;
// A read past the view maps the file again only after this many reads through the view since it was
// made: a file that grows while it is read at its end is not mapped again on every read.
constexpr uint64_t kReadsBeforeRemap = 16;
// Where reads jump about a large file, nearly every read touches a block not touched since the last
// drop, and such a touch (a fault that maps a large folio, and its drop later) costs several times
// a read call. So the reads of a view are watched in rounds of kWatchedReads: where more than
// kNewBlocksAllowed of them touched new blocks, the next kReadsByCall reads go by call.
constexpr uint32_t kWatchedReads = 32;
constexpr uint32_t kNewBlocksAllowed = 4;
constexpr uint32_t kReadsByCall = 32768;
// The process's own memory is looked at again after this many small reads while views are pinned, and
// each time the indexes have grown by 4 MB.
constexpr uint32_t kPinnedReadsBetweenChecks = 4096;

// Held views leave an eighth of the budget free for the process's own memory to grow into between
// two looks at their room (the write-behind queue alone may take that much at once), and give their
// pages up once it has grown into half of that: the resident memory, the views' pages included,
// stays below the budget.
uint64_t headroom(uint64_t budget) { return budget / 8; }

}  // namespace

// Every ReadMap of the process, with the count of bytes the views that are not pinned may have touched
// since their pages were last dropped, and the sizes of the pinned views. The list's mutex is taken
// before a view's own.
class ReadMaps {
 public:
  static ReadMaps& instance() {
    static ReadMaps maps;
    return maps;
  }
  ReadMaps() {
    setIndexGrowthHook([] { ReadMaps::instance().checkPinned(); });
  }
  void add(ReadMap* m) {
    const MutexLock lock(mutex_);
    m->next_ = head_;
    if (head_ != nullptr) head_->prev_ = m;
    head_ = m;
  }
  void remove(ReadMap* m) {
    const MutexLock lock(mutex_);
    if (m->prev_ != nullptr)
      m->prev_->next_ = m->next_;
    else
      head_ = m->next_;
    if (m->next_ != nullptr) m->next_->prev_ = m->prev_;
    m->prev_ = m->next_ = nullptr;
  }
  void releaseAll() {
    const MutexLock lock(mutex_);
    for (ReadMap* m = head_; m != nullptr; m = m->next_) {
      const MutexLock own(m->mutex_);
      m->unmapLocked();
    }
  }
  // Counts bytes touched; true when they pass the bound.
  bool touched(uint64_t bytes) {
    return touched_.fetch_add(bytes, std::memory_order_relaxed) + bytes > bound_.load(std::memory_order_relaxed);
  }
  // Counts a pinned view of size bytes where it fits within the budget beside the process's own memory,
  // the views pinned already and the bound of the others; false where it does not, or where the system
  // does not tell the process's own memory.
  bool pin(uint64_t size) {
    const uint64_t own = sys::privateMemoryBytes();
    if (own == 0) return false;
    const uint64_t budget = memoryBudget();
    const uint64_t bound = bound_.load(std::memory_order_relaxed);
    uint64_t pinned = pinned_.load(std::memory_order_relaxed);
    do {
      if (own + pinned + size + bound + headroom(budget) > budget) return false;
    } while (!pinned_.compare_exchange_weak(pinned, pinned + size, std::memory_order_relaxed));
    return true;
  }
  void unpin(uint64_t size) { pinned_.fetch_sub(size, std::memory_order_relaxed); }
  bool anyPinned() const { return pinned_.load(std::memory_order_relaxed) != 0; }
  // True on every kPinnedReadsBetweenChecks-th read while views are pinned.
  bool pinnedCheckDue() {
    return (pinnedReads_.fetch_add(1, std::memory_order_relaxed) + 1) % kPinnedReadsBetweenChecks == 0;
  }
  // Where the process's own memory has grown into the pinned views' room, their pages are dropped and
  // they are pinned no longer: their reads are then bounded and watched as the others' are.
  void checkPinned() {
    const MutexLock lock(mutex_);
    const uint64_t pinned = pinned_.load(std::memory_order_relaxed);
    if (pinned == 0) return;
    const uint64_t own = sys::privateMemoryBytes();
    const uint64_t budget = memoryBudget();
    if (own != 0 && own + pinned + bound_.load(std::memory_order_relaxed) + headroom(budget) / 2 <= budget) return;
    drops_.fetch_add(1, std::memory_order_relaxed);
    for (ReadMap* m = head_; m != nullptr; m = m->next_) {
      const MutexLock viewLock(m->mutex_);
      if (!m->pinned_) continue;
      sys::dropResidentPages(m->view_);
      m->pinned_ = false;
      unpin(m->view_.size);
      m->countBlocksFromNow();
    }
  }
  // Drops the pages of every view not pinned and starts a new round of counting (once, for all the
  // threads that found the bound passed).
  void dropAll() {
    const MutexLock lock(mutex_);
    if (touched_.load(std::memory_order_relaxed) <= bound_.load(std::memory_order_relaxed)) return;
    round_.fetch_add(1, std::memory_order_relaxed);
    touched_.store(0, std::memory_order_relaxed);
    drops_.fetch_add(1, std::memory_order_relaxed);
    for (ReadMap* m = head_; m != nullptr; m = m->next_) {
      const MutexLock own(m->mutex_);
      if (m->view_.data != nullptr && !m->pinned_) sys::dropResidentPages(m->view_);
    }
  }
  uint32_t round() const { return round_.load(std::memory_order_relaxed); }
  void setBound(uint64_t bytes) { bound_.store(bytes != 0 ? bytes : ReadMap::kResidentBound); }
  std::atomic<uint64_t> drops_{0};

 private:
  Mutex mutex_;
  ReadMap* head_ GUARDED_BY(mutex_) = nullptr;
  std::atomic<uint64_t> touched_{0};
  std::atomic<uint64_t> pinned_{0};  // the sizes of the pinned views
  std::atomic<uint64_t> pinnedReads_{0};
  std::atomic<uint64_t> bound_{ReadMap::kResidentBound};
  std::atomic<uint32_t> round_{1};
};

ReadMap::ReadMap() : servedSinceMap_(kReadsBeforeRemap) { ReadMaps::instance().add(this); }

ReadMap::~ReadMap() {
  ReadMaps::instance().remove(this);
  release();
}

void ReadMap::unmapLocked() {
  if (pinned_) ReadMaps::instance().unpin(view_.size);
  pinned_ = false;
  if (view_.data != nullptr) fileSystem().unmap(&view_);
  view_ = sys::MappedView{};
  counted_.clear();
}

void ReadMap::countBlocksFromNow() {
  const auto start = reinterpret_cast<uintptr_t>(view_.data);
  counted_.assign(((start + view_.size - 1) >> kBlockShift) - (start >> kBlockShift) + 1, 0);
}

void ReadMap::release() {
  const MutexLock lock(mutex_);
  unmapLocked();
  refused_ = false;
  servedSinceMap_ = kReadsBeforeRemap;
  watched_ = newBlocks_ = byCall_ = 0;
}

bool ReadMap::read(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got, int* err) {
  ReadMaps& maps = ReadMaps::instance();
  // While views are pinned, every small read of any file counts towards the next look at their room:
  // the memory can grow while no pinned view is read.
  if (maps.anyPinned() && maps.pinnedCheckDue()) maps.checkPinned();
  bool overBound = false;
  {
    const MutexLock lock(mutex_);
    if (refused_ || n >= kLargeRead) return false;
    if (byCall_ > 0) {
      --byCall_;
      return false;
    }
    const bool past = offset + n > view_.size;
    if (past || view_.data == nullptr) {
      // Mapped again (the file may have grown since), unless that was done a few reads ago.
      if (servedSinceMap_ < kReadsBeforeRemap) {
        ++servedSinceMap_;
        return false;
      }
      unmapLocked();
      if (fileSystem().mapForReading(file, &view_) != 0) {
        view_ = sys::MappedView{};
        refused_ = true;
        return false;
      }
      servedSinceMap_ = 0;
      if (view_.data != nullptr) {
        pinned_ = maps.pin(view_.size);
        if (pinned_)
          byCall_ = 0;
        else
          countBlocksFromNow();
      }
    }
    ++servedSinceMap_;
    *got = 0;
    *err = 0;
    if (offset >= view_.size) return true;  // at or past the end: nothing to read
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, view_.size - offset));
    if (!pinned_) overBound = countTouches(offset, take);
    *err = fileSystem().readMapped(view_, offset, data, take);
    if (*err == 0) {
      *got = take;
    } else {
      // The pages could not be read (or the file was cut short elsewhere): this read fails, and the
      // next ones go by call, which tell what the file holds now.
      unmapLocked();
      refused_ = true;
      overBound = false;
    }
  }
  if (overBound) maps.dropAll();
  return true;
}

// Counts the 2 MB blocks a read of a view not pinned touches, and watches whether its reads jump
// about; true when the views not pinned may now keep more than their bound.
bool ReadMap::countTouches(uint64_t offset, size_t take) {
  ReadMaps& maps = ReadMaps::instance();
  const auto base = reinterpret_cast<uintptr_t>(view_.data);
  const size_t first = static_cast<size_t>(((base + offset) >> kBlockShift) - (base >> kBlockShift));
  const size_t last = static_cast<size_t>(((base + offset + take - 1) >> kBlockShift) - (base >> kBlockShift));
  const uint32_t round = maps.round();
  uint64_t touched = 0;
  for (size_t b = first; b <= last; ++b) {
    if (counted_[b] == round) continue;
    counted_[b] = round;
    touched += kBlock;
  }
  if (touched != 0) ++newBlocks_;
  if (++watched_ == kWatchedReads) {
    if (newBlocks_ > kNewBlocksAllowed) byCall_ = kReadsByCall;
    watched_ = 0;
    newBlocks_ = 0;
  }
  return touched != 0 && maps.touched(touched);
}

void ReadMap::releaseAll() { ReadMaps::instance().releaseAll(); }

void ReadMap::setResidentBound(uint64_t bytes) { ReadMaps::instance().setBound(bytes); }

uint64_t ReadMap::drops() { return ReadMaps::instance().drops_.load(); }

}  // namespace av
