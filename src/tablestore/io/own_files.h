// The files this process created to be written again (OsFile::recreate), each with its stamp when
// this process last closed or renamed it. A file whose stamp still matches was changed by nobody
// else since, so its bytes may be compared with what is written again; one whose time differs was
// changed by someone else, or is another file that got the number of a deleted one, and is not kept.
// Passes side by side open, close and rename files at once: the registry (in process.h) is guarded
// by its lock.
#pragma once

#include <string>

#include "platform/files.h"

namespace av {

// True when the file is one of this process's own files and unchanged since.
bool isUnchangedOwnFile(const sys::FileStamp& stamp);
// Registers the file as this process's own, with its present stamp.
void addOwnFile(const sys::FileStamp& stamp);
// Notes the file's present stamp, when it is one of this process's own files.
void noteOwnFile(const sys::FileStamp& stamp);

// Deletes the file when it is an existing file that nobody has locked; false otherwise, with the
// system error. The registry forgets it.
bool eraseUnlockedFile(const std::string& path, int* err);
// Renames, replacing a file of the new name; an own file stays one under its new name.
bool renameFile(const std::string& from, const std::string& to, int* err);

}  // namespace av
