// The program's file functions over the platform file layer. Handles index a table of open files.
#include "tablestore/files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tablestore/io/file_system.h"
#include "tablestore/io/folder_lock.h"
#include "tablestore/io/os_file.h"
#include "tablestore/io/own_files.h"
#include "tablestore/damaged_files.h"
#include "tablestore/file_names.h"
#include "tablestore/operation.h"
#include "tablestore/process.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

// The handle table, which the program's thread alone uses: each function names itself for the check.
FileHandles& handles(const char* operation) { return process().handles(operation); }

int keep(FileHandles& t, std::unique_ptr<OsFile> file) {
  auto& h = t.open;
  for (size_t k = 0; k < h.size(); ++k) {
    if (!h[k]) {
      h[k] = std::move(file);
      return static_cast<int>(k);
    }
  }
  h.push_back(std::move(file));
  return static_cast<int>(h.size() - 1);
}

// The file's writes given up: cut to whole lines, noted as damaged, and passed over from now on.
// The table notes the handle, and the name of the file cut so since its creation.
void giveUpWrites(FileHandles& t, int handle, OsFile& file) {
  const int err = file.error();
  uint64_t length = 0;
  file.cutToWholeLines(file.position(), &length);
  t.givenUp.insert(handle);
  t.cut.insert(file.path());
  const std::string reason = writeFailureReason(osErrorCode(err));
  reportDamaged(file.path(), reason,
                reason + " and Default gave up the rest; it keeps its first " + groupedCount(length) +
                    " bytes, up to its last whole line.");
}

// Raises the write error of a file whose writes failed. Retry writes the kept bytes again (true: the
// caller goes on and sees whether they failed again); Default gives them up (false).
bool retryAfterWriteError(FileHandles& t, int handle, OsFile& file) {
  if (raiseError(errors::fileWrite(file.path(), file.error())) != ErrorChoice::Retry) {
    giveUpWrites(t, handle, file);
    return false;
  }
  file.retryFailedWrites();
  return true;
}

OsFile* fileOf(FileHandles& t, int handle) {
  auto& h = t.open;
  if (handle < 0 || static_cast<size_t>(handle) >= h.size()) return nullptr;
  return h[static_cast<size_t>(handle)].get();
}

// A file whose writes were given up takes no more bytes.
OsFile* writableFileOf(FileHandles& t, int handle) {
  return t.givenUp.count(handle) != 0 ? nullptr : fileOf(t, handle);
}

}  // namespace

int FOPEN(std::string_view name) {
  int systemError = 0;
  return FOPEN(name, &systemError);
}

int FCREATE(std::string_view name) {
  int systemError = 0;
  return FCREATE(name, &systemError);
}

int FOPEN(std::string_view name, int* systemError) {
  FileHandles& t = handles("FOPEN");
  auto file = std::make_unique<OsFile>();
  *systemError = 0;
  if (!file->open(std::string(name), false, false)) {
    *systemError = file->error();
    return -1;
  }
  return keep(t, std::move(file));
}

int FCREATE(std::string_view name, int* systemError) {
  FileHandles& t = handles("FCREATE");
  auto file = std::make_unique<OsFile>();
  *systemError = 0;
  if (!file->create(std::string(name), true)) {
    *systemError = file->error();
    return -1;
  }
  t.cut.erase(std::string(name));
  return keep(t, std::move(file));
}

int64_t FREAD(int handle, Text& buffer, int64_t n) {
  OsFile* file = fileOf(handles("FREAD"), handle);
  if (!file || n <= 0 || n > static_cast<int64_t>(buffer.size()) + 1) return 0;
  const size_t want = static_cast<size_t>(n) < buffer.size() ? static_cast<size_t>(n) : buffer.size();
  size_t done = 0;
  while (done < want) {
    const int64_t got = file->read(&buffer[done], want - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t FWRITE(int handle, std::string_view s) { return FWRITE(handle, s, static_cast<int64_t>(s.size())); }

int64_t FWRITE(int handle, std::string_view s, int64_t n) {
  OperationScope op("FWRITE");
  FileHandles& t = handles("FWRITE");
  OsFile* file = writableFileOf(t, handle);
  if (!file || n < 0) return 0;
  if (n == 0) {
    if (!file->truncateHere()) raiseError(errors::fileWrite(file->path(), file->error()));
    return 0;
  }
  const size_t total = static_cast<size_t>(n) < s.size() ? static_cast<size_t>(n) : s.size();
  // The bytes go to the writer thread. A write of this file that failed since the last call is
  // reported here, and these bytes are written after the kept ones or given up with them.
  while (!file->write(s.data(), total)) {
    if (!retryAfterWriteError(t, handle, *file)) return 0;
  }
  return static_cast<int64_t>(total);
}

int64_t FWRITEMADE(int handle, size_t n, std::function<const char*(char*)> make, size_t makerBytes) {
  OperationScope op("FWRITE");
  FileHandles& t = handles("FWRITE");
  OsFile* file = writableFileOf(t, handle);
  if (!file) return 0;
  // As FWRITE: a write that failed since the last call is reported here, and these bytes follow
  // the kept ones or are given up with them.
  while (!file->writeMade(n, make, makerBytes)) {
    if (!retryAfterWriteError(t, handle, *file)) return 0;
  }
  return static_cast<int64_t>(n);
}

bool reserveLength(int handle, int64_t n) {
  OperationScope op("FWRITE");
  OsFile* file = writableFileOf(handles("FWRITE"), handle);
  if (!file || n <= 0) return false;
  while (!file->reserve(static_cast<uint64_t>(n))) {
    if (file->error() == sys::notSupportedError()) return false;
    if (raiseError(errors::fileWrite(file->path(), file->error())) != ErrorChoice::Retry) return false;
  }
  return true;
}

int64_t handleSize(int handle) {
  OsFile* file = fileOf(handles("FSEEK"), handle);
  return file ? file->size() : -1;
}

int64_t copyBetween(int from, int to, int64_t n) {
  FileHandles& t = handles("FWRITE");
  OsFile* source = fileOf(t, from);
  OsFile* target = writableFileOf(t, to);
  if (!source || !target || n <= 0) return 0;
  return static_cast<int64_t>(target->copyFrom(*source, static_cast<uint64_t>(n)));
}

void cutAfterWritten(int handle) {
  OperationScope op("FWRITE");
  if (OsFile* file = writableFileOf(handles("FWRITE"), handle)) file->truncateAfterWritten();  // one given up is cut already
}

bool FCLOSE(int handle) {
  OperationScope op("FCLOSE");
  FileHandles& t = handles("FCLOSE");
  OsFile* file = fileOf(t, handle);
  if (!file) return false;
  // A write that failed after the last FWRITE is reported here, as FWRITE reports it.
  const bool cutAlready = t.givenUp.erase(handle) != 0;
  bool written = true;
  while (!cutAlready && written && !file->flushWrites()) written = retryAfterWriteError(t, handle, *file);
  t.givenUp.erase(handle);
  const bool ok = file->close() && written;
  t.open[static_cast<size_t>(handle)].reset();
  return ok;
}

int MAKEDIR(std::string_view name, int* systemError) {
  *systemError = name.empty() ? sys::notSupportedError() : fileSystem().makeFolder(std::string(name));
  return *systemError == 0 ? 0 : -1;
}

bool cutByFailedWrite(std::string_view name) { return handles("FWRITE").cut.count(std::string(name)) != 0; }

void closeFilesQuietly() {
  const QuietErrors quiet;
  FileHandles& t = handles("FCLOSE");
  for (size_t k = 0; k < t.open.size(); ++k) {
    if (t.open[k]) FCLOSE(static_cast<int>(k));
  }
}

int FERASE(std::string_view name) {
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return -1;
  int err = 0;
  return eraseUnlockedFile(std::string(name), &err) ? 0 : -1;
}

bool currentFolderWritable() { return fileSystem().folderWritable(); }

int FRENAME(std::string_view from, std::string_view to) {
  int err = 0;
  return renameFile(std::string(from), std::string(to), &err) ? 0 : err;
}

void nameInErrors(int handle, std::string_view name) {
  if (OsFile* file = fileOf(handles("FRENAME"), handle)) file->setPath(std::string(name));
}

bool FFILE(std::string_view name) {
  if (name.empty()) return false;
  return fileSystem().exists(std::string(name));
}

bool stampOfFile(std::string_view name, sys::FileStamp* stamp) {
  return !name.empty() && fileSystem().statPath(std::string(name), stamp) == 0;
}

namespace {

// The length of a drive designator at the start of path: a letter and a colon.
size_t driveLength(const std::string& path) {
  const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace

Text CURDIR() {
  std::string path = fileSystem().currentDirectory();
  path.erase(0, driveLength(path));
  if (!path.empty() && isSeparator(path.front())) path.erase(0, 1);
  if (!path.empty() && isSeparator(path.back())) path.pop_back();
  return path;
}

Text currentDrive() {
  const std::string path = fileSystem().currentDirectory();
  return path.substr(0, driveLength(path));
}

std::string currentFolderPath() { return fileSystem().currentDirectory(); }

LockedFolder::LockedFolder() : lock_(std::make_unique<FolderLock>()) {}

LockedFolder::~LockedFolder() = default;

void LockedFolder::lock() {
  // Where the lock asks for the right to add files (Windows), a folder that refuses them is not
  // "in use": no second run can write there either, so the run goes on unlocked and its first create
  // says what is wrong.
  const auto refusedFolder = [&] { return osErrorCode(lock_->error()) == 5 && !currentFolderWritable(); };
  retryWhileFailing([&] { return lock_->acquire() || refusedFolder(); },
                    [&] { return errors::folderInUse(currentFolderPath(), lock_->error()); });
}

}  // namespace av
