// File functions of the program's steps: handles are non-negative integers, -1 is failure.
// FOPEN/FCREATE/FREAD/FERASE/FFILE report failure through their results only. FWRITE raises a
// "Write error" naming the file when the system refuses the bytes (disk full, I/O error), so that
// no output is ever short without a message. Writes are done by a writer thread, so a refusal is
// raised by the file's next FWRITE or by its FCLOSE. FCREATE locks the file for this process
// alone: another instance of the program sees it as in use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tablestore/text.h"

namespace av {

// The end-of-file mark of text files and tables (Ctrl+Z).
constexpr char kEndOfFileMark = '\x1A';

int FOPEN(std::string_view name);
int FCREATE(std::string_view name);
// The same, leaving the system's error number of a failure in *systemError.
int FOPEN(std::string_view name, int* systemError);
int FCREATE(std::string_view name, int* systemError);
// Reads up to n bytes into the start of buffer (in place); returns the count, 0 at the end or on failure.
int64_t FREAD(int handle, Text& buffer, int64_t n);
int64_t FWRITE(int handle, std::string_view s);
int64_t FWRITE(int handle, std::string_view s, int64_t n);
bool FCLOSE(int handle);
// The length of an open file; -1 on failure.
int64_t handleSize(int handle);
// Copies n bytes from one open file's position to another's without passing them through the
// program, as a write of the target file; returns the count, 0 while a write of the target has
// failed (the caller copies the rest with FREAD and FWRITE, which report the error).
int64_t copyBetween(int from, int to, int64_t n);
// Writes the n bytes that make(p) gives, as FWRITE of them: make sets them at p on the writer thread
// just before it writes them (and returns p), so that large outputs are copied into the file from
// its cache and never through the queue, or returns where a helper has made them already; make keeps
// `makerBytes` of memory until then (bounded with the queue's). make is called at most once, on another
// thread: it must not call the store.
int64_t FWRITEMADE(int handle, size_t n, std::function<const char*(char*)> make, size_t makerBytes);
// Sets the length of a file just made by FCREATE to n with its disk space allocated, so that a full
// disk is reported before a byte is written; the file is then written from its start as usual and
// its length set by FWRITE(handle, "", 0) at the end. A refusal of the space is raised as the
// file's write error (Retry asks again); false then and where the system cannot allocate without
// writing: the caller writes the file all the same.
bool reserveLength(int handle, int64_t n);
// For a file left early (the interrupt key, Quit): gives up the writes of the file that failed and
// those behind them, and cuts the file after the bytes written before them (at its position where
// none failed), so that no unwritten or reserved space stays in it. Raises nothing.
void cutAfterWritten(int handle);
// Makes the folder name (0, or -1 with the system's error number in *systemError); a folder that is
// there already is no failure.
int MAKEDIR(std::string_view name, int* systemError);
// Default on a write error of FWRITE's file gives the file's writes up: the file keeps what was
// written before the failure, cut after its last whole line (every file the program writes this
// way is text), it is noted as damaged with a lasting warning, and later writes to it are passed
// over. Whether that happened to the file of this name since it was last created.
bool cutByFailedWrite(std::string_view name);
// On the way out of a run: closes every file still open through FCREATE or FOPEN, quietly, so that
// one whose write failed is cut to whole lines as after Default.
void closeFilesQuietly();
int FERASE(std::string_view name);  // 0 when deleted, -1 otherwise (missing, in use, wildcard)
// Renames a closed file, replacing one of the new name: 0, or the system's error number.
int FRENAME(std::string_view from, std::string_view to);
// The errors of an open file name it as `name`: for a file written under a name of its own and
// renamed when whole, which the user knows by its final name.
void nameInErrors(int handle, std::string_view name);
bool FFILE(std::string_view name);  // FILE(): an ordinary file of that name exists
// The identity, change time and size of a closed file (platform/files.h): a file whose stamp is the
// same later was not written in between. False when the file cannot be looked at (missing).
bool stampOfFile(std::string_view name, sys::FileStamp* stamp);
// The current directory without its drive designator ("C:") and its leading and trailing separator.
Text CURDIR();
Text currentDrive();  // the drive designator of the current directory; empty without drives
// Whether new files can be made in the current directory (its rights, a read-only disk).
bool currentFolderWritable();
// The current directory as the system writes it ("/home/u/wos", "C:\\data\\wos").
std::string currentFolderPath();

class FolderLock;
// The current folder locked for this process, from lock() until destruction, so that two runs of the
// program never work in one folder at the same time. While another process has it locked, lock() raises
// RUN/1001 (Retry only) and tries again; Quit ends the run there.
class LockedFolder {
 public:
  LockedFolder();
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  void lock();

 private:
  std::unique_ptr<FolderLock> lock_;
};

}  // namespace av
