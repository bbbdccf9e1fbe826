#include "tablestore/io/own_files.h"

#include <map>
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

}  // namespace

bool isUnchangedOwnFile(const sys::FileStamp& stamp) {
  const auto own = ownFiles().find(idOf(stamp));
  return own != ownFiles().end() && own->second.sameTime(stamp);
}

void addOwnFile(const sys::FileStamp& stamp) { ownFiles()[idOf(stamp)] = stamp; }

void noteOwnFile(const sys::FileStamp& stamp) {
  auto it = ownFiles().find(idOf(stamp));
  if (it != ownFiles().end()) it->second = stamp;
}

bool eraseUnheldFile(const std::string& path, int* err) {
  sys::FileStamp erased;
  ReadMap::releaseAll();  // Windows may refuse to take away a file that is mapped
  *err = fileSystem().erase(path, &erased);
  if (*err != 0) return false;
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
