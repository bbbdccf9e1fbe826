// The table of the program's errors in one place: every error value of the store, the file
// functions, the capture channels and the run is made by a factory of the namespace errors below,
// which fills subsystem, codes, description, the file or field, the system's error number and the
// allowed choices (README's tables of messages follow this list). `operation` is the store operation
// the program called (the outermost OperationScope of operation.h), or the call named by the
// factory, for the call trace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tablestore/error.h"

namespace av {

namespace errors {

// err is the system's error number (0 when the system reported none).
StoreError createTable(const std::string& file, int err);
StoreError createMemo(const std::string& file, int err);
StoreError createIndex(const std::string& file, int err);
StoreError openTable(const std::string& file, int err);
StoreError openMemo(const std::string& file, int err);
StoreError openIndex(const std::string& file, int err);
StoreError readHeader(const std::string& file, int err);
StoreError corruptTable(const std::string& file);
StoreError corruptIndex(const std::string& file);
StoreError readRecord(const std::string& file, int err);
StoreError writeTable(const std::string& file, int err);
StoreError dataWidth(const std::string& field);
StoreError keyWidth(const std::string& keyText);
StoreError notInUse();
StoreError notIndexed();
StoreError exclusiveRequired(const std::string& file);
StoreError noSuchField(const std::string& field);
StoreError dataType(const std::string& field);
StoreError textOpen(const char* subsystem, const std::string& file, int err);    // SDF / DELIM
StoreError textCreate(const char* subsystem, const std::string& file, int err);  // DELIM
StoreError textWrite(const char* subsystem, const std::string& file, int err);   // DELIM
StoreError fileWrite(const std::string& file, int err);                          // FWRITE

// A work file that must be read, or an output file that must be written (FILE/1001, FILE/1004).
StoreError fileOpen(std::string_view file, int err);
StoreError fileCreate(std::string_view file, int err);
// A capture file of SET (TERM/subCode: 2013 the alternate file, 2014 the printer file).
StoreError captureCreate(int subCode, const std::string& file, int err);
// RUN/1001: another arcvane has the folder locked; Retry only.
StoreError folderInUse(const std::string& folder, int err);
// RUN/1002: the SPSS export does not fit on the disk; the details say by how much.
StoreError exportSpace(std::vector<std::string> details);
// BASE/9999: a failure inside the program, ending the run.
StoreError internalFailure(const std::string& what);

}  // namespace errors
}  // namespace av
