/*
 * Passes file and folder calls straight to the platform layer and holds the pointer that decides
 * which implementation callers get. The base methods keep no state and hand back the platform's
 * result unchanged, so a subclass overrides just the calls it wants to alter. Callers reach the
 * current object through fileSystem() at each call, so a replacement takes effect from their next
 * call, even for files that are already open.
 */
#include "tablestore/io/file_system.h"

#include <atomic>
#include <cstring>

#include "tablestore/io/write_behind.h"

namespace av {

int FileSystem::open(const std::string& path, sys::OpenMode mode, bool lock, sys::FileHandle* out) {
  return sys::openFile(path, mode, lock, out);
}
int FileSystem::close(sys::FileHandle file) { return sys::closeFile(file); }
int FileSystem::duplicate(sys::FileHandle file, sys::FileHandle* out) { return sys::duplicateFile(file, out); }
int FileSystem::readAt(sys::FileHandle file, uint64_t offset, void* data, size_t n, size_t* got) {
  return sys::readAt(file, offset, data, n, got);
}
int FileSystem::writeAt(sys::FileHandle file, uint64_t offset, const void* data, size_t n) {
  return sys::writeAt(file, offset, data, n);
}
int FileSystem::copyRange(sys::FileHandle from, uint64_t fromOffset, sys::FileHandle to, uint64_t toOffset, uint64_t n,
                          uint64_t* done) {
  return sys::copyRange(from, fromOffset, to, toOffset, n, done);
}
int FileSystem::cut(sys::FileHandle file, uint64_t length) { return sys::cutFile(file, length); }
int FileSystem::reserve(sys::FileHandle file, uint64_t n) { return sys::reserveFile(file, n); }
int FileSystem::mapForReading(sys::FileHandle file, sys::MappedView* view) { return sys::mapForReading(file, view); }
void FileSystem::unmap(sys::MappedView* view) { sys::unmapView(view); }
int FileSystem::readMapped(const sys::MappedView& view, uint64_t offset, void* data, size_t n) {
  return sys::copyFromView(view, offset, data, n);
}
int FileSystem::stat(sys::FileHandle file, sys::FileStamp* stamp) { return sys::fileStamp(file, stamp); }
int FileSystem::statPath(const std::string& path, sys::FileStamp* stamp) { return sys::pathStamp(path, stamp); }
int FileSystem::rename(const std::string& from, const std::string& to) { return sys::renameFile(from, to); }
// The platform call also fills in the stamp of the file it deleted, since the path can no longer
// be asked for it afterwards; eraseUnlockedFile uses it to find the register entry.
int FileSystem::erase(const std::string& path, sys::FileStamp* erased) { return sys::eraseUnlockedFile(path, erased); }
int FileSystem::removeName(const std::string& path) { return sys::removeOpenFileName(path); }
int FileSystem::makeFolder(const std::string& path) { return sys::makeFolder(path); }
bool FileSystem::exists(const std::string& path) { return sys::isOrdinaryFile(path); }
std::string FileSystem::currentDirectory() { return sys::currentDirectory(); }
bool FileSystem::folderWritable() { return sys::currentFolderWritable(); }
int64_t FileSystem::freeSpace(const std::string& folder) { return sys::freeDiskBytes(folder); }
int FileSystem::lockFolder(sys::FileHandle* out) { return sys::lockCurrentFolder(out); }
void FileSystem::releaseFolder(sys::FileHandle folder) { sys::releaseFolder(folder); }

namespace {

FileSystem& systemFiles() {
  static FileSystem files;
  return files;
}

// Both statics are built on first use, so the pointer is valid even when another static's
// constructor asks for the file system early.
std::atomic<FileSystem*>& filesInUse() {
  static std::atomic<FileSystem*> files{&systemFiles()};
  return files;
}

}  // namespace

// Acquire pairs with the release store in replaceFileSystem: a thread that sees the new pointer
// also sees the object behind it fully built.
FileSystem& fileSystem() { return *filesInUse().load(std::memory_order_acquire); }

void replaceFileSystem(FileSystem* fs) {
  // Queued jobs look up the file system when they run, so without this wait a write given earlier
  // could land on the new one. The pointer is not owned: fs must outlive its use here.
  WriteBehind::instance().waitForAll();
  filesInUse().store(fs != nullptr ? fs : &systemFiles(), std::memory_order_release);
}

}  // namespace av
