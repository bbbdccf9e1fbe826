// The one error value of the program and the handler it is raised to.
// The table store, the file functions and the capture channels raise a StoreError; the run driver
// installs the error dialogue as the host's answer (host.h), which answers Retry or Default, or
// never returns (Quit ends the process). Tests install a scripted answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace av {

struct StoreError {
  std::string subsystem;    // "DBFNTX", "DBCMD", "SDF", "DELIM", "TERM", "BASE"
  int genCode = 0;          // general code, e.g. 21
  std::string description;  // "Open error"
  int subCode = 0;          // the code shown in the message, e.g. 1001
  int osCode = 0;           // the system's error number in the program's numbering; 0 when none
  std::string target;       // file name, or the field or operation name
  std::string operation;    // the store operation that failed, e.g. "DBUSEAREA" (for the call trace)
  bool canRetry = false;
  bool canDefault = false;
  // Lines that explain the message further, shown under it in the box and after it on standard
  // error (the program's own errors use them; the store's have none).
  std::vector<std::string> details;

  // "Error DBFNTX/1001  Open error: core.dbf"
  std::string message() const;
};

enum class ErrorChoice { Retry, Default };
using ErrorHandler = std::function<ErrorChoice(const StoreError&)>;

// The one way to raise an error: hands it to the host's answer (host.h) and returns that. Retry is
// only returned when canRetry is set and Default only when canDefault is set; a host answering a
// choice the error does not allow is asked again. Without an answer, and while quiet, every error
// counts as Default.
ErrorChoice raiseError(const StoreError& error);

// How many errors this process has raised so far, those answered at once while quiet included,
// and tables given up without a word because another program holds them: a stretch of the run
// over which the count stays the same went as its steps say.
uint64_t errorCount();
// Counts a failure that is given up without being raised (a table held by another program).
void countSilentFailure();

// Raises the error made by makeError() until the attempt succeeds or the answer is Default: true
// when it succeeded. Each Retry makes the attempt again.
template <class Attempt, class MakeError>
bool retryWhileFailing(Attempt attempt, MakeError makeError) {
  while (!attempt()) {
    if (raiseError(makeError()) != ErrorChoice::Retry) return false;
  }
  return true;
}

// Whether errors are quiet on this thread now (QuietErrors below).
bool errorsQuiet();

// While one lives, errors are not raised to anyone: raiseError answers Default at once. Closing
// on the way out of a run asks nothing more.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  bool saved_;
};

// The system's error numbers mapped onto the program's: a missing file is 2, a file locked by another
// program (or another instance) is 32, access denied 5, disk full 112; anything else keeps its own
// number plus 1000 so that it never collides with those.
int osErrorCode(int systemError);

}  // namespace av
