/*
 * Gives an index numbered scratch files that last as long as their objects. The factory keeps one
 * base name, from which each file's name is built. Writes go through the writer thread's queue,
 * and destruction erases the file.
 */
#include "tablestore/index/index_work_files.h"

#include "tablestore/io/os_file.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/io/own_files.h"

namespace av {

namespace {

class WorkFile : public IndexWorkFile {
 public:
  explicit WorkFile(const std::string& path) {
    if (!retryWhileFailing([&] { return file_.create(path, true); },
                           [&] { return errors::createIndex(path, file_.error()); })) {
      return;
    }
  }
  ~WorkFile() override {
    if (!file_.isOpen()) return;
    file_.dropFailedWrites();
    file_.close();
    int err = 0;
    // close() leaves the path set, so it still names the file here.
    eraseUnlockedFile(file_.path(), &err);
  }
  void write(uint64_t offset, const char* data, size_t n) override {
    // writeAt only queues the bytes, so a failure raised here comes from an earlier write.
    if (file_.isOpen() && !file_.writeAt(offset, data, n)) raiseTableWriteError(file_);
  }
  void read(uint64_t offset, char* data, size_t n) override {
    size_t got = 0;
    // readAt first waits for this file's queued writes; a short read counts as a failure.
    if (file_.isOpen() && file_.readAt(offset, data, n, &got) && got == n) return;
    raiseError(errors::readRecord(file_.path(), file_.error()));
  }

 private:
  OsFile file_;
};

class WorkFiles : public IndexWorkFiles {
 public:
  explicit WorkFiles(const std::string& indexPath) {
    const size_t dot = indexPath.rfind('.');
    // "a/cr3.ntx" gives "a/cr3"; in "a.b/cr3" the last dot belongs to the folder, so the path
    // stays whole.
    base_ = dot == std::string::npos || indexPath.find('/', dot) != std::string::npos ? indexPath
                                                                                      : indexPath.substr(0, dot);
  }
  std::unique_ptr<IndexWorkFile> create(int number) override {
    return std::make_unique<WorkFile>(base_ + ".sr" + std::to_string(number));
  }

 private:
  std::string base_;
};

}  // namespace

std::shared_ptr<IndexWorkFiles> indexWorkFiles(const std::string& indexPath) {
  return std::make_shared<WorkFiles>(indexPath);
}

}  // namespace av
