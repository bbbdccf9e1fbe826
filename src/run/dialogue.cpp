// The error box: the message lines and the choices Quit / Retry / Default in a white-on-red box in
// the middle of the screen, the first choice highlighted. The screen under the box comes back when
// it closes.
#include <algorithm>
#include <string>
#include <vector>

#include "run/backend.h"
#include "run/free_rows.h"
#include "run/runtime.h"
#include "tablestore/text.h"

namespace av {

namespace {

struct Choice {
  DialogueChoice choice;
  const char* label;
};

// The box's size and place, with its message cut into lines that fit.
struct BoxLayout {
  std::vector<std::string> lines;
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
  int buttonsCol = 0;
  std::vector<std::string> hint;  // rows under the box, from hintRow on
  int hintRow = 0;
};

constexpr int kSide = 3;  // border and two blanks on each side of the text
constexpr int kButtonGap = 2;

int buttonsWidth(const std::vector<Choice>& choices) {
  int w = 0;
  for (const Choice& c : choices) w += static_cast<int>(std::string(c.label).size()) + 2;
  return w + kButtonGap * (static_cast<int>(choices.size()) - 1);
}

BoxLayout layout(const Screen& s, const std::vector<std::string>& message, const std::vector<Choice>& choices) {
  BoxLayout b;
  const int maxInner = std::max(s.cols() - 2 * kSide, 10);
  for (const std::string& line : message) {
    // A line too long for the box goes on in the next one, so that no part of the message is lost.
    for (size_t at = 0; at == 0 || at < line.size(); at += maxInner) b.lines.push_back(line.substr(at, maxInner));
  }
  const int maxLines = std::max(s.rows() - 6, 1);
  if (static_cast<int>(b.lines.size()) > maxLines) b.lines.resize(maxLines);
  int inner = buttonsWidth(choices);
  for (const std::string& line : b.lines) inner = std::max(inner, static_cast<int>(line.size()));
  inner = std::min(inner, maxInner);
  b.width = inner + 2 * kSide;
  b.height = static_cast<int>(b.lines.size()) + 6;
  b.top = std::max((s.rows() - b.height) / 2, 0);
  b.left = std::max((s.cols() - b.width) / 2, 0);
  b.buttonsCol = b.left + (b.width - buttonsWidth(choices)) / 2;
  return b;
}

// The hint's rows: the first free row under the box and those after it, as far as the screen goes.
void layoutHint(const Screen& s, std::string_view hint, BoxLayout& b) {
  b.hintRow = std::max(kFirstFreeRow, b.top + b.height);
  b.hint = wrapText(hint, s.cols());
  const int room = std::max(s.rows() - b.hintRow, 0);
  if (static_cast<int>(b.hint.size()) > room) b.hint.resize(static_cast<size_t>(room));
}

int lastRowShown(const BoxLayout& b) {
  return b.hint.empty() ? b.top + b.height - 1 : b.hintRow + static_cast<int>(b.hint.size()) - 1;
}

void drawBox(Screen& s, const BoxLayout& b, const std::vector<Choice>& choices, size_t selected) {
  for (size_t i = 0; i < b.hint.size(); ++i) {
    s.clearRow(b.hintRow + static_cast<int>(i));
    s.setPos(b.hintRow + static_cast<int>(i), 0);
    s.put(b.hint[i]);
  }
  const std::string edge = "+" + std::string(b.width - 2, '-') + "+";
  const std::string inside = "|" + std::string(b.width - 2, ' ') + "|";
  for (int r = 0; r < b.height; ++r) {
    s.setPos(b.top + r, b.left);
    s.put(r == 0 || r == b.height - 1 ? edge : inside, Colour::Box);
  }
  for (size_t i = 0; i < b.lines.size(); ++i) {
    s.setPos(b.top + 2 + static_cast<int>(i), b.left + kSide);
    s.put(b.lines[i], Colour::Box);
  }
  const int buttonsRow = b.top + b.height - 3;
  int col = b.buttonsCol;
  int cursorCol = col;
  for (size_t i = 0; i < choices.size(); ++i) {
    s.setPos(buttonsRow, col);
    s.put(std::string(" ") + choices[i].label + " ", i == selected ? Colour::Highlight : Colour::Box);
    if (i == selected) cursorCol = col + 1;
    col += static_cast<int>(std::string(choices[i].label).size()) + 2 + kButtonGap;
  }
  s.setPos(buttonsRow, cursorCol);
}

// The choice a letter takes: the first one that begins with it, in either case; -1 for none.
int choiceForLetter(const std::vector<Choice>& choices, unsigned char letter) {
  for (size_t i = 0; i < choices.size(); ++i) {
    if (upperByte(choices[i].label[0]) == upperByte(static_cast<char>(letter))) return static_cast<int>(i);
  }
  return -1;
}

// Shows the box and reads keys until a choice is taken; -1 when Esc asks to show the box again.
int runBox(Screen& s, const BoxLayout& b, const std::vector<Choice>& choices) {
  size_t selected = 0;
  const size_t n = choices.size();
  consoleBackend().flush(s);
  drawBox(s, b, choices, selected);
  consoleBackend().boxShown(s, b.top, lastRowShown(b));
  for (;;) {
    drawBox(s, b, choices, selected);
    showScreen();
    const Key key = nextKey();
    switch (key.code) {
      case KeyCode::InputEnd:
        return 0;  // Quit: a script that has ended can answer nothing else
      case KeyCode::Esc:
        return -1;
      case KeyCode::Left:
      case KeyCode::ShiftTab:
        selected = (selected + n - 1) % n;
        break;
      case KeyCode::Right:
      case KeyCode::Tab:
        selected = (selected + 1) % n;
        break;
      case KeyCode::Enter:
        return static_cast<int>(selected);
      case KeyCode::Char: {
        if (key.ch == ' ') return static_cast<int>(selected);
        const int taken = choiceForLetter(choices, key.ch);
        if (taken >= 0) return taken;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

DialogueChoice errorDialogue(const std::vector<std::string>& lines, bool canRetry, bool canDefault,
                             std::string_view hint) {
  std::vector<Choice> choices{{DialogueChoice::Quit, "Quit"}};
  if (canRetry) choices.push_back({DialogueChoice::Retry, "Retry"});
  if (canDefault) choices.push_back({DialogueChoice::Default, "Default"});

  Screen& s = consoleScreen();
  const Screen::Snapshot under = s.snapshot();
  BoxLayout b = layout(s, lines, choices);
  layoutHint(s, hint, b);
  int taken = -1;
  while (taken < 0) {
    taken = runBox(s, b, choices);
    s.restore(under);
    consoleBackend().boxClosed(s);
  }
  showScreen();
  return choices[static_cast<size_t>(taken)].choice;
}

}  // namespace av
