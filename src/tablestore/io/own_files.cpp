#include "tablestore/io/own_files.h"

#include <map>
#include <mutex>
#include <utility>

#include "tablestore/io/file_system.h"
#include "tablestore/io/read_map.h"

namespace av {

namespace {

using FileId = std::pair<uint64_t, uint64_t>;
FileId idOf(const sys::FileStamp& stamp) { return FileId{stamp.device, stamp.file}; }

std::map<FileId, sys::FileStamp>& ownFiles() {
  static std::map<FileId, sys::FileStamp> files;
  return files;
}

// Passes side by side open, close and rename files at once.
std::mutex& ownFilesMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool isUnchangedOwnFile(const sys::FileStamp& stamp) {
  const std::lock_guard<std::mutex> lock(ownFilesMutex());
  const auto own = ownFiles().find(idOf(stamp));
  return own != ownFiles().end() && own->second.sameTime(stamp);
}

void addOwnFile(const sys::FileStamp& stamp) {
  const std::lock_guard<std::mutex> lock(ownFilesMutex());
  ownFiles()[idOf(stamp)] = stamp;
}

void noteOwnFile(const sys::FileStamp& stamp) {
  const std::lock_guard<std::mutex> lock(ownFilesMutex());
  auto it = ownFiles().find(idOf(stamp));
  if (it != ownFiles().end()) it->second = stamp;
}

bool eraseUnheldFile(const std::string& path, int* err) {
  sys::FileStamp erased;
  ReadMap::releaseAll();  // Windows may refuse to take away a file that is mapped
  *err = fileSystem().erase(path, &erased);
  if (*err != 0) return false;
  const std::lock_guard<std::mutex> lock(ownFilesMutex());
  ownFiles().erase(idOf(erased));
  return true;
}

bool renameFile(const std::string& from, const std::string& to, int* err) {
  ReadMap::releaseAll();  // as for an erase: the file replaced may be mapped
  *err = fileSystem().rename(from, to);
  if (*err != 0) return false;
  sys::FileStamp stamp;
  if (fileSystem().statPath(to, &stamp) == 0) noteOwnFile(stamp);  // a rename changes the time too
  return true;
}

}  // namespace av
