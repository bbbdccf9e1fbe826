#include "run/finish_copy.h"

#include <algorithm>
#include <string>

#include "run/console.h"
#include "tablestore/damaged_files.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"

namespace av {

namespace {

constexpr int64_t kCopyBlock = 64 * 1024;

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
      while ((n = FREAD(in, buffer, kCopyBlock)) > 0)
        writer.put(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    writer.finish();
    FCLOSE(out);
    // A copy of a capture that a failed write cut short is short as well, though its lines are whole.
    if (in >= 0 && cutByFailedWrite("temp.txt") && !cutByFailedWrite(finalName)) {
      reportDamaged(finalName, "Copied from an incomplete temp.txt",
                    "it was copied from temp.txt, which a failed write left incomplete.");
    }
  }
  if (in >= 0) FCLOSE(in);
}

}  // namespace av
