// The two capture channels (alternate and printer), the SET numbers that drive them and the other
// run settings, and finishCopy, which turns a capture in temp.txt into a final file.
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
#include "tablestore/store.h"
#include "tablestore/store_errors.h"

namespace av {

namespace {

constexpr char kEndOfFileMark = '\x1A';
constexpr size_t kFlushSize = 64 * 1024;
constexpr int64_t kCopyBlock = 64 * 1024;

struct Channel {
  Channel(const char* extension, int code, bool mark)
      : defaultExtension(extension), createCode(code), endMark(mark) {}

  const char* defaultExtension;
  int createCode;  // the code of its "Create error"
  bool endMark;    // 0x1A on close
  bool on = false;
  int handle = -1;
  std::string name;
  std::string pending;  // bytes not yet written
  bool failed = false;  // a write was given up: the rest of this file is dropped
};

Channel& alternateChannel() {
  static Channel channel{".txt", 2013, true};
  return channel;
}

Channel& printerChannel() {
  static Channel channel{".prn", 2014, false};
  return channel;
}

// "on" / "off" in any case: 1 / 0; any other text -1 (the switch stays as it was).
int switchValue(std::string_view value) {
  if (equalIgnoringCase(value, "on")) return 1;
  if (equalIgnoringCase(value, "off")) return 0;
  return -1;
}

void flush(Channel& c) {
  if (c.handle < 0 || c.failed) {
    c.pending.clear();
    return;
  }
  if (c.pending.empty()) return;
  const int64_t wanted = static_cast<int64_t>(c.pending.size());
  const int64_t written = FWRITE(c.handle, c.pending);
  c.pending.clear();
  if (written < wanted) c.failed = true;
}

void closeFile(Channel& c) {
  if (c.handle < 0) return;
  if (c.endMark && !c.failed) c.pending += kEndOfFileMark;
  flush(c);
  FCLOSE(c.handle);
  c.handle = -1;
  c.failed = false;
  c.name.clear();
}

void openFile(Channel& c, std::string_view name) {
  closeFile(c);
  const std::string fileName = withExtension(name, c.defaultExtension);
  while (true) {
    int systemError = 0;
    const int handle = FCREATE(fileName, &systemError);
    if (handle >= 0) {
      c.handle = handle;
      c.name = fileName;
      return;
    }
    if (raiseError(errors::captureCreate(c.createCode, fileName, systemError)) == ErrorChoice::Default) return;
  }
}

void setSwitch(Channel& c, std::string_view value) {
  const int v = switchValue(value);
  if (v >= 0) c.on = (v == 1);
}

void setFile(Channel& c, std::string_view name) {
  if (name.empty()) {
    closeFile(c);
  } else {
    openFile(c, name);
  }
}

// On the way out errors must not reach the dialogue again: an error that can be given up is given
// up, any other one ends the closing of that file.
struct QuietAbort {};

ErrorChoice quietHandler(const StoreError& error) {
  if (error.canDefault || !error.canRetry) return ErrorChoice::Default;
  throw QuietAbort{};
}

void closeQuietly(Channel& c) {
  c.on = false;
  try {
    closeFile(c);
  } catch (const QuietAbort&) {
    if (c.handle >= 0) FCLOSE(c.handle);
    c.handle = -1;
    c.pending.clear();
    c.failed = false;
    c.name.clear();
  }
}

// The output side of finishCopy: writes in large blocks and holds back the last byte, so that a
// final end-of-file mark can be dropped without knowing the length in advance.
class CopyWriter {
 public:
  explicit CopyWriter(int handle) : handle_(handle) { out_.reserve(kCopyBlock + 1); }

  void put(std::string_view bytes) {
    if (bytes.empty()) return;
    if (hasLast_) out_ += last_;
    out_.append(bytes.data(), bytes.size() - 1);
    last_ = bytes.back();
    hasLast_ = true;
    if (static_cast<int64_t>(out_.size()) >= kCopyBlock) flush();
  }

  // Writes everything given so far, the held-back byte too (more bytes follow); false once a
  // write was given up.
  bool release() {
    if (hasLast_) out_ += last_;
    hasLast_ = false;
    flush();
    return !failed_;
  }

  // Writes what is left; the held-back byte only when it is not the end-of-file mark.
  void finish() {
    if (hasLast_ && last_ != kEndOfFileMark) out_ += last_;
    hasLast_ = false;
    flush();
  }

 private:
  void flush() {
    if (!failed_ && !out_.empty()) {
      const int64_t wanted = static_cast<int64_t>(out_.size());
      if (FWRITE(handle_, out_) < wanted) failed_ = true;
    }
    out_.clear();
  }

  int handle_;
  std::string out_;
  char last_ = 0;
  bool hasLast_ = false;
  bool failed_ = false;
};

constexpr int64_t kCopyPart = int64_t{64} << 20;

// Copies n bytes from in to out by the system in parts of 64 MB and waits for each, so that the
// progress row shows how far a large copy is. A part that is refused (a write of the final file
// failed) ends the copy there: the caller's loop copies the rest with writes that report the error.
void copyInParts(int in, int out, int64_t n, std::string_view finalName) {
  const std::string phase = "Copying temp.txt to " + std::string(finalName);
  for (int64_t done = 0; done < n;) {
    const int64_t part = std::min(n - done, kCopyPart);
    if (copyBetween(in, out, part) != part) return;
    done += part;
    if (n > kCopyPart) {
      handleSize(out);  // waits until the part is written
      showBytesProgress(phase, done, n);
    }
  }
}

}  // namespace

void captureWrite(std::string_view bytes) {
  for (Channel* c : {&alternateChannel(), &printerChannel()}) {
    if (!c->on || c->handle < 0 || c->failed) continue;
    c->pending.append(bytes.data(), bytes.size());
    if (c->pending.size() >= kFlushSize) flush(*c);
  }
}

void closeAlternateCapture() {
  Channel& c = alternateChannel();
  c.on = false;
  closeFile(c);
}

void closeCapturesQuietly() {
  ErrorHandler previous = setErrorHandler(&quietHandler);
  closeQuietly(alternateChannel());
  closeQuietly(printerChannel());
  setErrorHandler(std::move(previous));
}

void SET(int setting, std::string_view value) {
  switch (setting) {
    case 8:
    case 10:
      storeSet(setting, value);
      break;
    case 17:
      if (switchValue(value) >= 0) setConsoleEcho(switchValue(value) == 1);
      break;
    case 18:
      setSwitch(alternateChannel(), value);
      break;
    case 23:
      setSwitch(printerChannel(), value);
      break;
    case 19:
      setFile(alternateChannel(), value);
      break;
    case 24:
      setFile(printerChannel(), value);
      break;
    default:
      break;
  }
}

// The program always passes additive false: the file starts empty.
void SET(int setting, std::string_view name, bool /*additive*/) { SET(setting, name); }

void finishCopy(std::string_view finalName) {
  FERASE(finalName);
  const int in = openForReading("temp.txt");
  const int out = createForWriting(finalName);
  if (out >= 0) {
    CopyWriter writer(out);
    Text buffer(static_cast<size_t>(kCopyBlock), ' ');
    if (in >= 0) {
      // The first two bytes, dropped when they are the leading CR LF.
      const int64_t got = FREAD(in, buffer, 2);
      const std::string_view head(buffer.data(), static_cast<size_t>(got));
      if (head != "\r\n") writer.put(head);
      // The middle is copied by the system; the last byte always goes through the writer, which drops
      // a final end-of-file mark. A copy refused because a write of the final file failed leaves
      // the middle to the loop, whose writes report the error.
      const int64_t middle = handleSize(in) - got - 1;
      if (got == 2 && middle >= kCopyBlock && writer.release()) copyInParts(in, out, middle, finalName);
      int64_t n = 0;
      while ((n = FREAD(in, buffer, kCopyBlock)) > 0) writer.put(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    writer.finish();
    FCLOSE(out);
  }
  if (in >= 0) FCLOSE(in);
}

}  // namespace av
