// The two capture channels (alternate and printer), which SET (settings.cpp) switches and names.
// They belong to the program's thread: every entry checks that it runs there (process.h).
//
// A channel is a switch and an optional file. Line output reaches the file only while the switch
// is on and the file is open. Bytes are gathered in a buffer and written in large blocks; the
// buffer is flushed when the file is closed. Closing the alternate file appends the end-of-file
// mark 0x1A; the printer file never receives it.
#include <algorithm>
#include <string>

#include "run/console.h"
#include "run/runtime.h"
#include "tablestore/error.h"
#include "tablestore/file_errors.h"
#include "tablestore/file_names.h"
#include "tablestore/files.h"
#include "tablestore/process.h"
#include "tablestore/store.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

constexpr size_t kFlushSize = 64 * 1024;

struct Channel {
  Channel(const char* extension, int code, bool mark) : defaultExtension(extension), createCode(code), endMark(mark) {}

  const char* defaultExtension;
  int createCode;  // the code of its "Create error"
  bool endMark;    // 0x1A on close
  bool on = false;
  int handle = -1;
  std::string name;
  std::string collected;  // bytes not yet written
  bool failed = false;    // a write was given up: the rest of this file is dropped
};

Channel& alternateChannel() {
  static Channel channel{".txt", 2013, true};
  return channel;
}

Channel& printerChannel() {
  static Channel channel{".prn", 2014, false};
  return channel;
}

void flush(Channel& c) {
  if (c.handle < 0 || c.failed) {
    c.collected.clear();
    return;
  }
  if (c.collected.empty()) return;
  const int64_t wanted = static_cast<int64_t>(c.collected.size());
  const int64_t written = FWRITE(c.handle, c.collected);
  c.collected.clear();
  if (written < wanted) c.failed = true;
}

void closeFile(Channel& c) {
  if (c.handle < 0) return;
  if (c.endMark && !c.failed) c.collected += kEndOfFileMark;
  flush(c);
  FCLOSE(c.handle);
  c.handle = -1;
  c.failed = false;
  c.name.clear();
}

void openFile(Channel& c, std::string_view name) {
  closeFile(c);
  const std::string fileName = withExtension(name, c.defaultExtension);
  int handle = -1;
  int systemError = 0;
  if (retryWhileFailing([&] { return (handle = FCREATE(fileName, &systemError)) >= 0; },
                        [&] { return errors::captureCreate(c.createCode, fileName, systemError); })) {
    c.handle = handle;
    c.name = fileName;
  }
}

Channel& channel(Capture which) { return which == Capture::Alternate ? alternateChannel() : printerChannel(); }

}  // namespace

void captureWrite(std::string_view bytes) {
  process().requireProgramThread("QOUT");
  for (Channel* c : {&alternateChannel(), &printerChannel()}) {
    if (!c->on || c->handle < 0 || c->failed) continue;
    c->collected.append(bytes.data(), bytes.size());
    if (c->collected.size() >= kFlushSize) flush(*c);
  }
}

void setCaptureOn(Capture which, bool on) {
  process().requireProgramThread("SET");
  channel(which).on = on;
}

void setCaptureFile(Capture which, std::string_view name) {
  process().requireProgramThread("SET");
  Channel& c = channel(which);
  if (name.empty()) {
    closeFile(c);
  } else {
    openFile(c, name);
  }
}

void closeAlternateCapture() {
  process().requireProgramThread("SET");
  Channel& c = alternateChannel();
  c.on = false;
  closeFile(c);
}

// On the way out errors must not reach the dialogue again: every one is given up.
void closeCapturesQuietly() {
  process().requireProgramThread("SET");
  const QuietErrors quiet;
  for (Channel* c : {&alternateChannel(), &printerChannel()}) {
    c->on = false;
    closeFile(*c);
  }
}

}  // namespace av
