// Input fields, the input form that edits them one at a time, and the wait prompt.
//
// A field edits its variable through an edit text of the field's width. The variable receives the
// field's value only when the field is left (any way but Esc) after a change: a text field its
// whole edit text, a number field the number its digits and sign spell.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "run/backend.h"
#include "run/console.h"
#include "run/runtime.h"
#include "tablestore/process.h"

namespace av {

namespace {

struct Field {
  Text* text = nullptr;      // the variable of a text field
  Number* number = nullptr;  // the variable of a number field
  int row = 0;
  int col = 0;
  int width = 0;
  Text edit;
  int pos = 0;  // edit position, 0-based
  bool changed = false;
  bool clearOnChar = false;  // number field: the first accepted character blanks it
};

// How a field was left, and so where the form goes next.
enum class Exit { Next, Down, Up, First, End, Escape };

// The fields of GET that wait for READMODAL: the program's thread's alone.
std::vector<Field>& pending(const char* operation) {
  process().requireProgramThread(operation);
  static std::vector<Field> fields;
  return fields;
}

// The variable's value as the field shows it.
Text formatted(const Field& f) {
  if (f.text != nullptr) return *f.text;
  return layoutNumber(*f.number, f.width, 0);
}

void display(const Field& f) {
  Screen& s = consoleScreen();
  s.setPos(f.row, f.col);
  s.put(f.edit, Colour::Field);
}

Field makeField(int width) {
  Field f;
  f.row = ROW();
  f.col = COL();
  f.width = width;
  return f;
}

void addField(Field f) {
  f.edit = formatted(f);
  display(f);
  showScreen();
  pending("GET").push_back(std::move(f));
}

// The number a number field's edit text spells: its digits, negative when it holds a "-".
Number editValue(std::string_view edit) {
  int64_t value = 0;
  bool negative = false;
  for (char c : edit) {
    if (c >= '0' && c <= '9' && value < (INT64_MAX - 9) / 10) value = value * 10 + (c - '0');
    if (c == '-') negative = true;
  }
  return Number(negative ? -value : value);
}

void enter(Field& f) {
  f.edit = formatted(f);
  f.pos = 0;
  f.changed = false;
  f.clearOnChar = f.number != nullptr;
}

void leave(Field& f) {
  if (f.changed) {
    if (f.text != nullptr) {
      *f.text = f.edit;
    } else {
      *f.number = editValue(f.edit);
    }
  }
  f.edit = formatted(f);
  display(f);
}

// Puts a character at the edit position; true when it filled the last position.
bool putChar(Field& f, unsigned char c) {
  if (f.width == 0) return false;
  if (f.number != nullptr) {
    const bool accepted = (c >= '0' && c <= '9') || c == '+' || c == '-';
    if (!accepted) return false;
    if (f.clearOnChar) {
      f.edit.assign(f.width, ' ');
      f.pos = 0;
      f.clearOnChar = false;
    }
  }
  if (insertModeOn()) {
    f.edit.insert(static_cast<size_t>(f.pos), 1, static_cast<char>(c));
    f.edit.resize(f.width);
  } else {
    f.edit[f.pos] = static_cast<char>(c);
  }
  f.changed = true;
  if (f.pos == f.width - 1) return true;
  ++f.pos;
  return false;
}

void deleteAt(Field& f, int at) {
  if (at < 0 || at >= f.width) return;
  f.edit.erase(static_cast<size_t>(at), 1);
  f.edit += ' ';
  f.changed = true;
}

int endPosition(const Field& f) {
  const size_t last = f.edit.find_last_not_of(' ');
  if (last == Text::npos) return 0;
  return std::min(static_cast<int>(last) + 1, f.width - 1);
}

// Edits one field until a key leaves it.
Exit editField(Field& f) {
  for (;;) {
    display(f);
    consoleScreen().setPos(f.row, f.col + f.pos);
    showScreen();
    const Key key = nextKey();
    switch (key.code) {
      case KeyCode::Char:
        if (putChar(f, key.ch)) return Exit::Next;
        break;
      case KeyCode::Enter:
        return Exit::Next;
      case KeyCode::Down:
      case KeyCode::Tab:
        return Exit::Down;
      case KeyCode::Up:
      case KeyCode::ShiftTab:
        return Exit::Up;
      case KeyCode::CtrlHome:
        return Exit::First;
      case KeyCode::PgUp:
      case KeyCode::PgDn:
      case KeyCode::CtrlW:
        return Exit::End;
      case KeyCode::Esc:
      case KeyCode::InputEnd:
        return Exit::Escape;
      case KeyCode::Insert:
        setInsertMode(!insertModeOn());
        break;
      case KeyCode::Left:
        if (f.pos > 0) --f.pos;
        break;
      case KeyCode::Right:
        if (f.pos + 1 < f.width) ++f.pos;
        break;
      case KeyCode::Home:
        f.pos = 0;
        break;
      case KeyCode::End:
        f.pos = endPosition(f);
        break;
      case KeyCode::Backspace:
        if (f.pos > 0) deleteAt(f, --f.pos);
        break;
      case KeyCode::Del:
        deleteAt(f, f.pos);
        break;
      default:  // F1 and unknown keys do nothing
        break;
    }
  }
}

}  // namespace

void GET(Text& variable) {
  Field f = makeField(static_cast<int>(variable.size()));
  f.text = &variable;
  addField(std::move(f));
}

void GET(Number& variable, std::string_view picture) {
  Field f = makeField(static_cast<int>(picture.size()));
  f.number = &variable;
  addField(std::move(f));
}

void READMODAL() {
  std::vector<Field>& fields = pending("READMODAL");
  // The question is written out before its first key is read: a script reading the screens on a
  // pipe waits for it.
  flushConsole();
  size_t i = 0;
  while (i < fields.size()) {
    Field& f = fields[i];
    enter(f);
    const Exit exit = editField(f);
    if (exit == Exit::Escape) {
      f.edit = formatted(f);
      display(f);
      break;
    }
    leave(f);
    const bool last = i + 1 == fields.size();
    if (exit == Exit::End || (exit == Exit::Next && last)) break;
    if ((exit == Exit::Next || exit == Exit::Down) && !last) ++i;
    if (exit == Exit::Up && i > 0) --i;
    if (exit == Exit::First) i = 0;
  }
  showScreen();
}

void CLEARGETS() { pending("CLEARGETS").clear(); }

size_t pendingFieldCount() { return pending("READMODAL").size(); }

void WAIT(std::string_view prompt) {
  process().requireProgramThread("WAIT");
  QOUT(prompt);
  flushConsole();
  for (;;) {
    const Key key = nextKey();
    if (key.code == KeyCode::F1) continue;
    if (key.isChar()) {
      const char c = static_cast<char>(key.ch);
      QQOUT(std::string_view(&c, 1));
    }
    return;
  }
}

}  // namespace av
