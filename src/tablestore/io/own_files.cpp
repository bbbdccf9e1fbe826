/*
 * Tracks this process's own files by device and file number instead of by path, so an entry
 * survives a rename. addOwnFile creates an entry, noteOwnFile refreshes it and eraseUnlockedFile
 * removes it, each under the register's mutex. Erase and rename first release the mapped views and
 * touch the register after the system call has succeeded.
 */
#include "tablestore/io/own_files.h"

#include "tablestore/io/file_system.h"
#include "tablestore/io/read_map.h"
#include "tablestore/process.h"

namespace av {

namespace {

using FileId = OwnFileRegister::FileId;
FileId idOf(const sys::FileStamp& stamp) { return FileId{stamp.device, stamp.file}; }

}  // namespace

bool isUnchangedOwnFile(const sys::FileStamp& stamp) {
  OwnFileRegister& own = process().ownFiles;
  const MutexLock lock(own.mutex);
  const auto it = own.files.find(idOf(stamp));
  return it != own.files.end() && it->second.sameTime(stamp);
}

void addOwnFile(const sys::FileStamp& stamp) {
  OwnFileRegister& own = process().ownFiles;
  const MutexLock lock(own.mutex);
  own.files[idOf(stamp)] = stamp;
}

void noteOwnFile(const sys::FileStamp& stamp) {
  OwnFileRegister& own = process().ownFiles;
  const MutexLock lock(own.mutex);
  auto it = own.files.find(idOf(stamp));
  // An unknown file is left out: closing a file that was merely opened must not make it an own
  // file.
  if (it != own.files.end()) it->second = stamp;
}

bool eraseUnlockedFile(const std::string& path, int* err) {
  sys::FileStamp erased;
  ReadMap::releaseAll();  // Windows may refuse to take away a file that is mapped
  *err = fileSystem().erase(path, &erased);
  if (*err != 0) return false;
  OwnFileRegister& own = process().ownFiles;
  const MutexLock lock(own.mutex);
  own.files.erase(idOf(erased));
  return true;
}

bool renameFile(const std::string& from, const std::string& to, int* err) {
  ReadMap::releaseAll();  // as for an erase: the file replaced may be mapped
  *err = fileSystem().rename(from, to);
  if (*err != 0) return false;
  sys::FileStamp stamp;
  // If the stamp cannot be read, the rename still counts as done and the old stamp stays.
  if (fileSystem().statPath(to, &stamp) == 0) noteOwnFile(stamp);  // a rename changes the time too
  return true;
}

}  // namespace av
