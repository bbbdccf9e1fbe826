// Clang's thread-safety annotations, and a mutex and a lock that carry them, so that the compiler
// checks which lock guards each shared member (-Wthread-safety). Other compilers see empty macros.
//
//   Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);
//   void add() EXCLUDES(mutex_) { MutexLock lock(mutex_); ++count_; }
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define AV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define AV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) AV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY AV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) AV_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) AV_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) AV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) AV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) AV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) AV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) AV_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS AV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace av {

// A std::mutex that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() lets it go for a while and lock() takes it again.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// A condition variable over a Mutex that the caller holds: wait() gives the lock up while it
// sleeps and holds it again when it returns. Callers wait in a loop on their condition, which the
// analysis then checks under the lock:  while (!ready_) changed_.wait(mutex_);
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // REQUIRES: mutex held.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  void notifyOne() { changed_.notify_one(); }
  void notifyAll() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace av
