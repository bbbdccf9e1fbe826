// Start of the import: the introduction, the missing-file dialogue, and the conversion of data.txt
// into the prepared-lines file data2.txt.
#include "import/line_preparation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "import/export_reader.h"
#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/file_errors.h"
#include "tablestore/files.h"

namespace av {

namespace {

constexpr std::string_view kInputFile = "data.txt";
constexpr std::string_view kPreparedFile = "data2.txt";
constexpr std::string_view kRepeatFile = "duplicates.txt";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// data.txt is read in blocks of many chunks and data2.txt written in blocks, so that a large
// export costs few system calls; the chunks themselves stay 100-byte slices of the file.
constexpr int64_t kBlockSize = 64 * 1024;

// The bytes of data.txt around the current chunk: the chunk, up to two bytes before it, and at
// least two chunks and two bytes after its start where the file has them.
class InputWindow {
 public:
  explicit InputWindow(ExportReader& reader) : reader_(reader) {}

  // Moves on to the next chunk.
  void advance() {
    pos_ += kChunkSize;
    if (pos_ > static_cast<size_t>(kBlockSize)) {
      bytes_.erase(0, pos_ - 2);
      pos_ = 2;
    }
  }
  std::string_view before() const {
    return std::string_view(bytes_).substr(pos_ - std::min<size_t>(pos_, 2), std::min<size_t>(pos_, 2));
  }
  std::string_view chunk() const { return std::string_view(bytes_).substr(pos_, kChunkSize); }
  std::string_view after() const { return std::string_view(bytes_).substr(std::min(bytes_.size(), pos_ + kChunkSize)); }

  // Reads on until the bytes after the current chunk's start are there; call before the views.
  void fill() {
    const size_t need = pos_ + 2 * kChunkSize + 2;
    while (!atEnd_ && bytes_.size() < need) {
      if (!reader_.next(bytes_)) atEnd_ = true;
    }
  }

 private:
  ExportReader& reader_;
  Text bytes_;
  size_t pos_ = 0;
  bool atEnd_ = false;
};

// duplicates.txt, made with the first record left out and not at all when none is; a file left by
// an earlier run goes, so that it never lists the repeats of another data.txt.
class RepeatList {
 public:
  RepeatList() { FERASE(kRepeatFile); }
  void write(std::string_view names) {
    if (names.empty()) return;
    if (handle_ < 0) handle_ = createForWriting(kRepeatFile);
    FWRITE(handle_, names);
  }
  // Closes the list and tells the user how many records were left out.
  void finish(int64_t count) {
    if (handle_ >= 0) FCLOSE(handle_);
    handle_ = -1;
    if (count == 0) return;
    const Text records = count == 1 ? "1 record" : std::to_string(count) + " records";
    DEVPOS(14, 1);
    DEVOUT(records + " left out: each repeats an earlier record of data.txt (see duplicates.txt).");
    warn("data.txt: " + records + " left out, each a repeat of an earlier record (the same UT, or the same DOI where "
         "there is no UT); their UTs are listed in duplicates.txt.");
  }

 private:
  int handle_ = -1;
};

// The progress row's step, with the count of repeats left out so far.
Text preparingPhase(int64_t leftOut) {
  if (leftOut == 0) return "Preparing lines: data.txt read";
  return "Preparing lines (" + std::to_string(leftOut) + (leftOut == 1 ? " repeat" : " repeats") +
         " left out): data.txt read";
}

}  // namespace

Text withoutMarks(std::string_view before, std::string_view chunk, std::string_view after, bool fileStart) {
  // Most chunks hold no byte of a mark at all.
  if (chunk.find_first_of("\xEF\xBB\xBF\xFE\xFF") == std::string_view::npos) return Text(chunk);
  if (before.size() > 2) before = before.substr(before.size() - 2);
  Text around(before);
  around.append(chunk);
  around.append(after.substr(0, 2));
  const size_t first = before.size();
  const size_t last = first + chunk.size();
  std::vector<bool> drop(chunk.size(), false);
  for (size_t k = around.find(kUtf8Mark); k != Text::npos; k = around.find(kUtf8Mark, k + 1)) {
    for (size_t j = k; j < k + kUtf8Mark.size(); ++j) {
      if (j >= first && j < last) drop[j - first] = true;
    }
  }
  if (fileStart && chunk.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(chunk[0]);
    const auto b1 = static_cast<unsigned char>(chunk[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) drop[0] = drop[1] = true;
  }
  Text kept;
  kept.reserve(chunk.size());
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (!drop[i]) kept.push_back(chunk[i]);
  }
  return kept;
}

Text convertChunk(std::string_view before, std::string_view chunk, std::string_view after, bool fileStart) {
  const bool lastChunk = chunk.size() < static_cast<size_t>(kChunkSize);
  Text buffer = withoutMarks(before, chunk, after, fileStart) + SPACE(kChunkSize - LEN(chunk));

  // A CR LF pair split between this chunk and the next is written whole at the start of the next.
  if (!lastChunk && !buffer.empty() && buffer.back() == '\r') {
    const std::string_view tail = chunk.substr(chunk.size() - 2);
    const Text next = withoutMarks(tail, after.substr(0, kChunkSize),
                                   after.substr(std::min<size_t>(after.size(), kChunkSize)), false);
    if (!next.empty() && next[0] == '\n') buffer.pop_back();
  }

  // Every line break becomes CR LF: CR-only and LF-only chunks first, then lone LFs.
  const bool hasPair = contains("\r\n", buffer);
  if (contains("\r", buffer) && !hasPair) {
    buffer = STRTRAN(buffer, "\r", "\r\n");
  } else if (contains("\n", buffer) && !hasPair) {
    buffer = STRTRAN(buffer, "\n", "\r\n");
  }
  buffer = STRTRAN(buffer, "\n", "\r\n");
  buffer = STRTRAN(buffer, "\r\r", "\r");

  // A chunk without a line break is cut: the next chunk continues the line.
  if (!contains("\n", buffer)) buffer.append(kCutMarker).append("\r\n").append(kContinuationTag);

  return lastChunk ? TRIM(buffer) : buffer;
}

bool startImport() {
  AV_CALL("startImport");
  resetSession();
  CLS();
  static const char* const kIntroduction[] = {
      "",
      "The data are from ISI's Web-of-Science in the format \"Plain text\".",
      "The program assumes a file with input and with the name \"data.txt\".",
      "",
      "Note that the default name for the saved file is \"savedrecs.txt\". ",
      "This is too long a filename for this program to handle. ",
      "Rename it into \"data.txt\", please.",
      "",
      "The output is the organization of this information in files which allow for ",
      "relational database management (e.g., MS Access) or separate analysis as ",
      "spreadsheets. These files are in the dBASE-format.",
      "",
      "The program uses a lot of diskspace which is given free thereafter.",
      "Without sufficient diskspace an error is generated and the routine stops.",
      "",
  };
  for (const char* line : kIntroduction) QOUT(line);
  QQOUT();
  WAIT("Any key >");

  if (!FFILE(kInputFile)) {
    Text v1 = " ";
    int looked = 0;
    CLS();
    while (true) {
      DEVPOS(10, 10);
      DEVOUT(" There is no file data.txt");
      DEVPOS(11, 10);
      DEVOUT(" Retry? (Y/N) ");
      SETPOS(ROW(), COL() + 1);
      GET(v1);
      READMODAL();
      CLEARGETS();
      // A scripted run whose input has ended can never answer again: that counts as declining,
      // so the run goes on instead of asking for ever.
      if (looseEqual(v1, "n") || looseEqual(v1, "N") || keyboardEnded()) {
        resetSession();
        return false;
      }
      if (FFILE(kInputFile)) break;
      // The same question again would give no sign that the answer was taken.
      ++looked;
      DEVPOS(13, 10);
      DEVOUT(" Looked again (" + std::to_string(looked) + (looked == 1 ? " time" : " times") +
             "): still no data.txt in this folder.");
    }
  }

  CLS();
  DEVPOS(12, 1);
  DEVOUT("Processing. Please wait.");
  SET(17, "off");
  return true;
}

void convertInput() {
  AV_CALL("convertInput");
  // A data.txt that cannot be read, or a data2.txt that cannot be made, goes to the error dialogue;
  // Default goes on with the handle -1, which reads and writes nothing.
  const int input = openForReading(kInputFile);
  FERASE(kPreparedFile);
  const int output = createForWriting(kPreparedFile);

  Text block = SPACE(kBlockSize);
  int64_t done = 0;
  ExportReader reader(
      [&](Text& bytes) {
        const int64_t n = FREAD(input, block, kBlockSize);
        if (n > 0) bytes.append(block, 0, static_cast<size_t>(n));
        done += std::max<int64_t>(n, 0);
        return n;
      },
      [](std::string_view text) { warn(text); });
  RepeatList repeats;
  InputWindow window(reader);
  Text pending;
  const int64_t total = input >= 0 ? handleSize(input) : 0;
  bool fileStart = true;
  while (true) {
    window.fill();
    const std::string_view chunk = window.chunk();
    const bool lastChunk = chunk.size() < static_cast<size_t>(kChunkSize);
    pending += convertChunk(window.before(), chunk, window.after(), fileStart);
    if (lastChunk) break;
    if (LEN(pending) >= kBlockSize) {
      FWRITE(output, pending);
      pending.clear();
      repeats.write(reader.takeLeftOutNames());
      checkInterrupt();
      if (reader.leftOut() > 0) showBytesProgress(preparingPhase(reader.leftOut()), done, total);
    }
    fileStart = false;
    window.advance();
  }
  FWRITE(output, pending);
  repeats.write(reader.takeLeftOutNames());
  if (reader.leftOut() > 0) showBytesProgress(preparingPhase(reader.leftOut()), done, total);

  FCLOSE(input);
  FCLOSE(output);
  repeats.finish(reader.leftOut());
}

}  // namespace av
