/*
 * Builds the StoreError values of the store, so that the subsystem, codes, wording and permitted
 * answers of a failure are set in one place. The functions in errors hand these to make, which
 * adds the system's error code and, unless a name is passed, the operation in progress on the
 * calling thread. They only build the error; raising it is left to the caller, as
 * raiseTableWriteError shows. Because the operation is read at that moment, an error has to be
 * built on the failing thread while its OperationScope is still open.
 */
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"

#include "tablestore/io/os_file.h"

namespace av {

namespace {

// A null operation means the one in progress. An empty string is a name of its own and leaves the
// error without an operation.
StoreError make(const char* subsystem, int genCode, const char* description, int subCode, const std::string& target,
                int err, bool canRetry, bool canDefault, const char* operation = nullptr) {
  StoreError e;
  e.subsystem = subsystem;
  e.genCode = genCode;
  e.description = description;
  e.subCode = subCode;
  e.osCode = osErrorCode(err);
  e.target = target;
  e.operation = operation != nullptr ? operation : currentOperation();
  e.canRetry = canRetry;
  e.canDefault = canDefault;
  return e;
}

}  // namespace

// Gives an empty string in place of null, because callers turn the result into a std::string,
// which must not be made from a null pointer.
const char* currentOperation() {
  const char* operation = threadContext().operation;
  return operation != nullptr ? operation : "";
}

// The failed writes are dropped before raising, since raiseError may leave by an exception and
// skip whatever follows. The error number is read after the drop.
void raiseTableWriteError(OsFile& file) {
  file.dropFailedWrites();
  raiseError(errors::writeTable(file.path(), file.error()));
}

namespace errors {

StoreError createTable(const std::string& f, int e) {
  return make("DBFNTX", 20, "Create error", 1004, f, e, true, true);
}
// Can be retried but not given up, unlike the creation of a table or an index.
StoreError createMemo(const std::string& f, int e) {
  return make("DBFNTX", 20, "Create error", 1005, f, e, true, false);
}
StoreError createIndex(const std::string& f, int e) {
  return make("DBFNTX", 20, "Create error", 1006, f, e, true, true);
}
StoreError openTable(const std::string& f, int e) { return make("DBFNTX", 21, "Open error", 1001, f, e, true, true); }
StoreError openMemo(const std::string& f, int e) { return make("DBFNTX", 21, "Open error", 1002, f, e, true, true); }
StoreError openIndex(const std::string& f, int e) { return make("DBFNTX", 21, "Open error", 1003, f, e, true, true); }
StoreError readHeader(const std::string& f, int e) { return make("DBFNTX", 23, "Read error", 1010, f, e, true, true); }
StoreError corruptTable(const std::string& f) {
  return make("DBFNTX", 32, "Corruption detected", 1012, f, 0, true, true);
}
// Has the same codes as corruptTable, so only the file name in the target tells the two apart.
StoreError corruptIndex(const std::string& f) {
  return make("DBFNTX", 32, "Corruption detected", 1012, f, 0, true, true);
}
// Shares its codes with readHeader but offers neither a retry nor a default.
StoreError readRecord(const std::string& f, int e) {
  return make("DBFNTX", 23, "Read error", 1010, f, e, false, false);
}
// No retry is offered, as raiseTableWriteError has already dropped the writes that failed.
StoreError writeTable(const std::string& f, int e) {
  return make("DBFNTX", 24, "Write error", 1011, f, e, false, false);
}
StoreError dataWidth(const std::string& field) {
  return make("DBFNTX", 34, "Data width error", 1021, field, 0, false, true);
}
StoreError keyWidth(const std::string& key) {
  return make("DBFNTX", 34, "Data width error", 1026, key, 0, false, true);
}
// There is no file to name, so the operation is the target too: DBGOTOP without a table gives
// "DBGOTOP" in both places.
StoreError notInUse() { return make("DBCMD", 35, "Workarea not in use", 2001, currentOperation(), 0, false, true); }
StoreError notIndexed() { return make("DBFNTX", 36, "Workarea not indexed", 1201, currentOperation(), 0, false, true); }
StoreError exclusiveRequired(const std::string& f) {
  return make("DBFNTX", 37, "Exclusive required", 1023, f, 0, false, true);
}
// The target may also be a position in digits, which validPos passes for one out of range.
StoreError noSuchField(const std::string& field) {
  return make("BASE", 14, "Variable does not exist", 1003, field, 0, false, true);
}
StoreError dataType(const std::string& field) {
  return make("DBFNTX", 33, "Data type error", 1020, field, 0, false, true);
}
StoreError textOpen(const char* sub, const std::string& f, int e) {
  return make(sub, 21, "Open error", 1001, f, e, true, true);
}
StoreError textCreate(const char* sub, const std::string& f, int e) {
  return make(sub, 20, "Create error", 1004, f, e, true, true);
}
StoreError textWrite(const char* sub, const std::string& f, int e) {
  return make(sub, 24, "Write error", 1011, f, e, false, false);
}
// Can be retried or given up, unlike writeTable and textWrite.
StoreError fileWrite(const std::string& f, int e) { return make("FILE", 24, "Write error", 1011, f, e, true, true); }

// Names FOPEN itself, so the error reads the same whatever scope is open.
StoreError fileOpen(std::string_view f, int e) {
  return make("FILE", 21, "Open error", 1001, std::string(f), e, true, true, "FOPEN");
}
StoreError fileCreate(std::string_view f, int e) {
  return make("FILE", 20, "Create error", 1004, std::string(f), e, true, true, "FCREATE");
}
StoreError captureCreate(int subCode, const std::string& f, int e) {
  return make("TERM", 20, "Create error", subCode, f, e, true, true, "SET");
}
StoreError folderInUse(const std::string& folder, int e) {
  return make("RUN", 32, "Folder in use by another arcvane", 1001, folder, e, true, false, "");
}
// The details are added after make, which has no parameter for them.
StoreError exportSpace(std::vector<std::string> details) {
  StoreError error = make("RUN", 24, "Not enough disk space for the export", 1002, "mtrx.txt", 0, true, true, "");
  error.details = std::move(details);
  return error;
}
// Offers no way to go on. Process also takes its message from here just before it aborts, and the
// empty operation means the thread's context is not read.
StoreError internalFailure(const std::string& what) {
  return make("BASE", 0, "Internal failure", 9999, what, 0, false, false, "");
}

}  // namespace errors
}  // namespace av
