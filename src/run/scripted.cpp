#include "run/scripted.h"

#include <utility>
#include <vector>

#include "run/terminal.h"

namespace av {

namespace {

class ScriptedBackend : public ConsoleBackend {
 public:
  ScriptedBackend(ByteReader read, LogWriter log) : read_(std::move(read)), log_(std::move(log)) {}

  // Reads only as many bytes as the key needs, so that the script's later answers stay unread.
  Key readKey() override {
    for (;;) {
      if (!undecoded_.empty()) {
        const DecodedKey d = decodeKey(undecoded_, ended_);
        if (d.length > 0) {
          undecoded_.erase(0, d.length);
          return d.key;
        }
      } else if (ended_) {
        return Key{KeyCode::InputEnd, 0};
      }
      const int b = read_();
      if (b == -2) return Key{KeyCode::CtrlC, 0};
      if (b < 0) {
        ended_ = true;
      } else {
        undecoded_ += static_cast<char>(b);
      }
    }
  }

  bool inputEnded() const override { return ended_ && undecoded_.empty(); }

  void beforeClear(Screen& screen) override { logScreen(screen, Moment::BeforeClear); }
  // Before a key is read (a question, the wait prompt, the error box).
  void flush(Screen& screen) override { logScreen(screen, Moment::BeforeKey); }
  void restore(Screen& screen) override { logScreen(screen, Moment::End); }

  void boxShown(const Screen& screen, int top, int bottom) override {
    std::string out;
    for (int r = top; r <= bottom; ++r) out += shown(screen.rowText(r)) + '\n';
    log_(out);
  }

  // The box's rows are in the log and the screen under it was logged before it opened.
  void boxClosed(const Screen& screen) override { logged_ = screen.changes(); }

  bool keepsScrolledRows() const override { return true; }

 private:
  // The log is plain text: control bytes of a cell become "?".
  static std::string shown(std::string row) {
    for (char& c : row) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) c = '?';
    }
    return row;
  }

  enum class Moment { BeforeKey, BeforeClear, End };

  // The rows that scrolled away since the last time, then the screen's rows. A screen logged
  // before a key and again before it is cleared, with nothing scrolled or cleared in between (the
  // answer typed into it), gives only the rows that changed, so that a question does not stand
  // twice; the last screen of the run is logged whole.
  void logScreen(Screen& screen, Moment moment) {
    const std::vector<std::string> gone = screen.takeScrolledRows();
    if (screen.changes() == logged_ && gone.empty()) return;
    std::vector<std::string> rows;
    for (int r = 0; r < screen.rows(); ++r) rows.push_back(shown(screen.rowText(r)));
    const bool onlyChanges = moment == Moment::BeforeClear && loggedBeforeKey_ && gone.empty() &&
                             screen.clears() == loggedClears_ && rows.size() == loggedRows_.size();
    std::string out;
    for (const std::string& row : gone) out += shown(row) + '\n';
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!onlyChanges || rows[r] != loggedRows_[r]) out += rows[r] + '\n';
    }
    if (!onlyChanges) {
      // Blank rows at the end are left out.
      while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
      if (out == "\n") out.clear();
    }
    log_(out);
    logged_ = screen.changes();
    loggedRows_ = std::move(rows);
    loggedClears_ = screen.clears();
    loggedBeforeKey_ = moment == Moment::BeforeKey;
  }

  ByteReader read_;
  LogWriter log_;
  std::string undecoded_;
  bool ended_ = false;
  uint64_t logged_ = 0;                  // the screen's change count when it was last logged
  std::vector<std::string> loggedRows_;  // the rows as last logged
  uint64_t loggedClears_ = 0;
  bool loggedBeforeKey_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> makeScriptedBackend(ByteReader read, LogWriter log) {
  return std::make_unique<ScriptedBackend>(std::move(read), std::move(log));
}

std::unique_ptr<ConsoleBackend> makeScriptedBackend() { return makeScriptedBackend(&readInputByte, &writeOutput); }

std::unique_ptr<ConsoleBackend> makeScriptedBackend(std::string input, std::string* log) {
  auto bytes = std::make_shared<std::pair<std::string, size_t>>(std::move(input), 0);
  ByteReader read = [bytes]() -> int {
    if (bytes->second >= bytes->first.size()) return -1;
    return static_cast<unsigned char>(bytes->first[bytes->second++]);
  };
  LogWriter write = [log](std::string_view s) {
    if (log != nullptr) log->append(s);
  };
  return makeScriptedBackend(std::move(read), std::move(write));
}

}  // namespace av
