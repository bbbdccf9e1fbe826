// Two whole imports at once in one process, each on a thread of its own with a context of its own
// and other options, each in a folder of its own: both make the same bytes as an import alone with
// the program's options, and the program's options are as they were.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "import/import_fixture.h"
#include "run/driver.h"
#include "run/pass_beside.h"
#include "run/run_context.h"
#include "support/fault_sweep.h"
#include "tablestore/context.h"
#include "tablestore/io/file_system.h"
#include "tablestore/memory_budget.h"

namespace av::testing {
namespace {

// The names a thread gives are names in the folder given for that thread; the other threads' (the
// writer's) pass as they are. The store notes the files it holds by their names, as one process
// in one folder does, and a thread opens a file that another thread holds as a second handle of
// that open: where the other thread's file is in another folder, the file of that name in this
// thread's folder is opened in its place.
class FolderPerThread : public FileSystem {
 public:
  void enter(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_[std::this_thread::get_id()] = folder;
  }
  int open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) override {
    const std::string folder = folderHere();
    const int err = FileSystem::open(in(folder, path), mode, lock, out);
    if (err == 0 && !folder.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      opened_[*out] = Opened{folder, path, mode};
    }
    return err;
  }
  int duplicate(sys::FileHandle file, sys::FileHandle* out) override {
    const std::string folder = folderHere();
    Opened opened;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = opened_.find(file);
      if (it != opened_.end()) opened = it->second;
    }
    if (opened.folder.empty() || opened.folder == folder) return FileSystem::duplicate(file, out);
    return open(opened.path, opened.mode, false, out);
  }
  int close(sys::FileHandle file) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      opened_.erase(file);
    }
    return FileSystem::close(file);
  }
  int statPath(const std::string& path, sys::FileStamp* stamp) override {
    return FileSystem::statPath(in(folderHere(), path), stamp);
  }
  int rename(const std::string& from, const std::string& to) override {
    const std::string folder = folderHere();
    return FileSystem::rename(in(folder, from), in(folder, to));
  }
  int erase(const std::string& path, sys::FileStamp* erased) override {
    return FileSystem::erase(in(folderHere(), path), erased);
  }
  int removeName(const std::string& path) override { return FileSystem::removeName(in(folderHere(), path)); }
  int makeFolder(const std::string& path) override { return FileSystem::makeFolder(in(folderHere(), path)); }
  bool exists(const std::string& path) override { return FileSystem::exists(in(folderHere(), path)); }
  std::string currentDirectory() override { return FileSystem::currentDirectory() + "/" + in(folderHere(), "."); }
  int64_t freeSpace(const std::string& folder) override { return FileSystem::freeSpace(in(folderHere(), folder)); }

 private:
  struct Opened {
    std::string folder;
    std::string path;
    sys::OpenMode mode = sys::OpenMode::Read;
  };
  std::string folderHere() {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = folders_.find(std::this_thread::get_id());
    return it != folders_.end() ? it->second : std::string();
  }
  static std::string in(const std::string& folder, const std::string& path) {
    if (folder.empty() || std::filesystem::path(path).is_absolute()) return path;
    return folder + "/" + path;
  }
  std::mutex mutex_;
  std::map<std::thread::id, std::string> folders_;
  std::map<sys::FileHandle, Opened> opened_;
};

// The files of a folder, by name.
std::map<std::string, std::string> filesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// Steps that other threads hand to the program's thread: serve() runs each on the handing thread's
// context and in its folder, until every thread has left; a step's exception reaches its thread.
class ProgramThreadSteps {
 public:
  explicit ProgramThreadSteps(FolderPerThread& files) : files_(files) {}
  void run(const std::string& folder, std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    Step handed{folder, std::move(step), &threadContext(), nullptr, false};
    steps_.push_back(&handed);
    changed_.notify_all();
    changed_.wait(lock, [&] { return handed.done; });
    if (handed.failure) std::rethrow_exception(handed.failure);
  }
  void leave() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++left_;
    changed_.notify_all();
  }
  void serve(size_t threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !steps_.empty() || left_ == threads; });
      if (steps_.empty()) return;
      Step* step = steps_.front();
      steps_.pop_front();
      lock.unlock();
      files_.enter(step->folder);
      ThreadContext* const own = t_threadContext;
      t_threadContext = step->context;
      try {
        step->work();
      } catch (...) {
        step->failure = std::current_exception();
      }
      t_threadContext = own;
      files_.enter("");
      lock.lock();
      step->done = true;
      changed_.notify_all();
    }
  }

 private:
  struct Step {
    std::string folder;
    std::function<void()> work;
    ThreadContext* context;
    std::exception_ptr failure;
    bool done;
  };
  FolderPerThread& files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step*> steps_;
  size_t left_ = 0;
};

class TwoContextsTest : public ScratchDirTest {};

TEST_F(TwoContextsTest, TwoImportsAtOnceWithOtherOptionsMakeTheBytesOfOneAlone) {
  const std::string example = readFile(std::string(ARCVANE_SOURCE_DIR) + "/examples/data.txt");
  ASSERT_FALSE(example.empty());
  std::string data;
  for (int k = 0; k < 200; ++k) data += numberedCopy(example, k);
  writeBytes("data.txt", data);
  runImportPasses();
  resetSession();
  ASSERT_TRUE(raised_.empty()) << raised_.front();
  const std::map<std::string, std::string> alone = FolderSnapshot().files();

  // Budgets under the 512 MB that a pass beside needs, so that each import is the work of its own
  // thread; one with the smallest buffers, whose every block is written back one or a few records
  // at a time, the other with indexes held to a quarter of a 64 MB budget and a lower index limit.
  Options small = options();
  small.memoryBudget = uint64_t(256) << 20;
  small.storeLimits.scanBlockBytes = 1;
  small.storeLimits.jumpBlockBytes = 1;
  small.storeLimits.appendBlockBytes = 1;
  small.storeLimits.flagTestsBeforeScan = 1;
  small.storeLimits.pendingBytes = 1;
  small.storeLimits.memoCollectBytes = 1;
  Options tight = options();
  tight.memoryBudget = uint64_t(64) << 20;
  tight.ntxByteLimit = uint64_t(64) << 20;

  FolderPerThread files;
  const ScopedFileSystem inFolders(files);
  struct Import {
    std::string folder;
    Options options;
    std::vector<std::string> raised;
    std::exception_ptr failure;
  };
  std::vector<Import> imports = {{"a", small, {}, nullptr}, {"b", tight, {}, nullptr}};
  for (Import& import : imports) {
    std::filesystem::create_directory(import.folder);
    std::filesystem::copy_file("data.txt", import.folder + "/data.txt");
  }
  // The passes of runImportPasses, each import's on its own thread, at once. The console and the
  // capture channels are the program thread's, so the steps that use them (the conversion's screen
  // and the captured abstracts, vectors and batch list) are handed to this thread, which runs them
  // one at a time in the import's folder and on its context while the import's thread waits.
  ProgramThreadSteps steps(files);
  std::vector<std::thread> threads;
  for (Import& import : imports) {
    threads.emplace_back([&files, &steps, &import] {
      files.enter(import.folder);
      try {
        RunContextScope own(import.options, hostAnswering([&import](const StoreError& e) {
                              import.raised.push_back(e.message());
                              return ErrorChoice::Default;
                            }),
                            {}, nullptr);
        EXPECT_EQ(memoryBudget(), import.options.memoryBudget);
        EXPECT_FALSE(PassBeside::worthwhile());  // so that these are the passes in runImportPasses' order
        steps.run(import.folder, [] { convertInput(); });
        ProgressElsewhere noScreen([](std::string_view, int64_t, int64_t) {});
        own.context().console = &noScreen;
        GENERATE();
        loadLines();
        writeRecords();
        longFieldsAndPersons();
        addresses();
        citedReferences();
        own.context().console = nullptr;
        steps.run(import.folder, [] {
          termListsKeysAbstracts();
          SC09();
        });
      } catch (...) {
        import.failure = std::current_exception();
      }
      steps.leave();
    });
  }
  steps.serve(imports.size());
  for (std::thread& t : threads) t.join();

  for (const Import& import : imports) {
    SCOPED_TRACE(import.folder);
    EXPECT_FALSE(import.failure);
    EXPECT_TRUE(import.raised.empty()) << import.raised.front();
    const std::map<std::string, std::string> made = filesOf(import.folder);
    ASSERT_EQ(made.size(), alone.size());
    for (const auto& [name, bytes] : alone) {
      const auto it = made.find(name);
      ASSERT_NE(it, made.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name << " differs: " << it->second.size() << " bytes, alone " << bytes.size();
    }
  }
  EXPECT_EQ(options().memoryBudget, 0u);  // the program's own, as before
}

}  // namespace
}  // namespace av::testing
