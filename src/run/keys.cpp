/*
 * Turns terminal input bytes, or a Windows key press, into the keys the console acts on. decodeKey
 * reads one key from the front of the bytes and returns it with the number of bytes it took; a
 * length of 0 means that the bytes may be the start of a longer sequence and more are needed. What
 * follows an ESC goes by its second byte to the CSI or the SS3 decoder, which share the parameter
 * reader and the letter table. When the input is complete, an unfinished sequence becomes a plain
 * Esc of one byte. keyFromPress maps virtual-key codes itself and passes remaining one-byte
 * characters to decodeKey.
 */
#include "run/keys.h"

namespace av {

namespace {

constexpr unsigned char kEsc = 0x1B;

DecodedKey make(KeyCode code, size_t length) { return DecodedKey{Key{code, 0}, length}; }

// The key of a "~" sequence by its first parameter.
KeyCode tildeKey(int param, int modifier) {
  // Home and End each have two numbers because terminals differ. The modifier counts only for
  // Home: "1;5" gives CtrlHome, while "3;5" is still Del.
  switch (param) {
    case 1:
    case 7:
      return modifier == 5 ? KeyCode::CtrlHome : KeyCode::Home;
    case 2:
      return KeyCode::Insert;
    case 3:
      return KeyCode::Del;
    case 4:
    case 8:
      return KeyCode::End;
    case 5:
      return KeyCode::PgUp;
    case 6:
      return KeyCode::PgDn;
    case 11:
      return KeyCode::F1;
    default:
      return KeyCode::Unknown;
  }
}

// The key of a sequence ending in a letter, CSI or SS3 alike.
KeyCode letterKey(unsigned char final, int modifier) {
  switch (final) {
    case 'A':
      return KeyCode::Up;
    case 'B':
      return KeyCode::Down;
    case 'C':
      return KeyCode::Right;
    case 'D':
      return KeyCode::Left;
    case 'H':
      return modifier == 5 ? KeyCode::CtrlHome : KeyCode::Home;
    case 'F':
      return KeyCode::End;
    case 'P':
      return KeyCode::F1;
    case 'Z':
      return KeyCode::ShiftTab;
    default:
      return KeyCode::Unknown;
  }
}

// Reads "p1;p2" parameters; the second is the modifier (5 = Ctrl).
void parseParams(std::string_view params, int& first, int& modifier) {
  first = 0;
  modifier = 0;
  int* target = &first;
  // "1;5" gives first 1 and modifier 5; a missing number stays 0 and a third one is ignored.
  // Digits stop being added once a value reaches 10000, so a long run of them cannot overflow the
  // int.
  for (char c : params) {
    if (c == ';') {
      if (target == &modifier) break;
      target = &modifier;
    } else if (c >= '0' && c <= '9' && *target < 10000) {
      *target = *target * 10 + (c - '0');
    }
  }
}

// ESC [ ...: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
DecodedKey decodeCsi(std::string_view b, bool complete) {
  if (b.size() < 3) return complete ? make(KeyCode::Esc, 1) : make(KeyCode::Unknown, 0);
  if (b[2] == '[') {  // the Linux console's function keys: ESC [ [ A ... E
    if (b.size() < 4) return complete ? make(KeyCode::Esc, 1) : make(KeyCode::Unknown, 0);
    return make(b[3] == 'A' ? KeyCode::F1 : KeyCode::Unknown, 4);
  }
  size_t i = 2;
  while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 && static_cast<unsigned char>(b[i]) <= 0x3F) ++i;
  if (i >= b.size()) return complete ? make(KeyCode::Esc, 1) : make(KeyCode::Unknown, 0);
  const auto final = static_cast<unsigned char>(b[i]);
  // Only the ESC is taken here, so the bytes after it remain to be decoded as keys of their own.
  if (final < 0x40 || final > 0x7E) return make(KeyCode::Esc, 1);  // not a sequence after all
  int first = 0;
  int modifier = 0;
  // For ESC [ 1 ; 5 H the scan stops at i = 5, the parameters are "1;5", and the result is
  // CtrlHome with length 6.
  parseParams(b.substr(2, i - 2), first, modifier);
  KeyCode code = KeyCode::Unknown;
  if (final == '~') {
    code = tildeKey(first, modifier);
  } else if (final == '^') {
    code = first == 7 ? KeyCode::CtrlHome : KeyCode::Unknown;  // rxvt: Ctrl+Home
  } else {
    code = letterKey(final, modifier);
  }
  // An unknown sequence is still taken whole, so that its tail does not turn up as typed
  // characters.
  return make(code, i + 1);
}

// ESC O [digits] letter.
DecodedKey decodeSs3(std::string_view b, bool complete) {
  size_t i = 2;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i;
  if (i >= b.size()) return complete ? make(KeyCode::Esc, 1) : make(KeyCode::Unknown, 0);
  int first = 0;
  int modifier = 0;
  parseParams(b.substr(2, i - 2), first, modifier);
  // The digits before the letter are the modifier here, so first is passed in its place: ESC O 5 H
  // is CtrlHome with length 4. Any byte that is not a digit ends the sequence.
  return make(letterKey(static_cast<unsigned char>(b[i]), first), i + 1);
}

DecodedKey decodeEscape(std::string_view b, bool complete) {
  // A lone ESC is either the Esc key or the start of a sequence; only the end of the input settles
  // which.
  if (b.size() == 1) return complete ? make(KeyCode::Esc, 1) : make(KeyCode::Unknown, 0);
  switch (b[1]) {
    case '[':
      return decodeCsi(b, complete);
    case 'O':
      return decodeSs3(b, complete);
    case 'c':
    case 'C':
      return make(KeyCode::AltC, 2);
    default:
      return make(KeyCode::Esc, 1);
  }
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool complete) {
  // The caller must pass at least one byte, since the first is read unchecked.
  const auto b = static_cast<unsigned char>(bytes[0]);
  switch (b) {
    case kEsc:
      return decodeEscape(bytes, complete);
    case 0x03:
      return make(KeyCode::CtrlC, 1);
    case 0x08:
    case 0x7F:
      return make(KeyCode::Backspace, 1);
    case 0x09:
      return make(KeyCode::Tab, 1);
    case 0x0A:
    // Each of the two bytes is an Enter by itself, so a CR LF pair decodes as two.
    case 0x0D:
      return make(KeyCode::Enter, 1);
    case 0x17:
      return make(KeyCode::CtrlW, 1);
    case 0x1D:
      return make(KeyCode::CtrlHome, 1);
    default:
      break;
  }
  if (b < 0x20) return make(KeyCode::Unknown, 1);
  // Bytes from 0x80 up are characters too, one key for each byte: 0xE9 gives a Char key holding
  // 0xE9.
  return DecodedKey{Key{KeyCode::Char, b}, 1};
}

// Returns false, with *key untouched, when the press is only a modifier or lock key; any other
// press sets *key and returns true, even if the key is Unknown.
bool keyFromPress(const sys::KeyEvent& press, Key* key) {
  // Virtual-key codes of the keys the console reads.
  constexpr unsigned kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12,
                     kCapital = 0x14, kEscape = 0x1B, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24,
                     kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kC = 0x43,
                     kLeftWin = 0x5B, kRightWin = 0x5C, kF1 = 0x70, kNumLock = 0x90, kScroll = 0x91, kCancel = 0x03;
  KeyCode code = KeyCode::Unknown;
  switch (press.vk) {
    case kShift:
    case kControl:
    case kMenu:
    case kCapital:
    case kLeftWin:
    case kRightWin:
    case kNumLock:
    case kScroll:
    case 0xA0:  // the left and right Shift, Ctrl and Alt keys by name
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xA5:
      return false;
    case kCancel:  // Ctrl+Break
      code = KeyCode::CtrlC;
      break;
    case kReturn:
      code = KeyCode::Enter;
      break;
    case kEscape:
      code = KeyCode::Esc;
      break;
    case kTab:
      code = press.shift ? KeyCode::ShiftTab : KeyCode::Tab;
      break;
    case kBack:
      code = KeyCode::Backspace;
      break;
    case kUp:
      code = KeyCode::Up;
      break;
    case kDown:
      code = KeyCode::Down;
      break;
    case kLeft:
      code = KeyCode::Left;
      break;
    case kRight:
      code = KeyCode::Right;
      break;
    case kHome:
      code = press.ctrl ? KeyCode::CtrlHome : KeyCode::Home;
      break;
    case kEnd:
      code = KeyCode::End;
      break;
    case kPrior:
      code = KeyCode::PgUp;
      break;
    case kNext:
      code = KeyCode::PgDn;
      break;
    case kInsert:
      code = KeyCode::Insert;
      break;
    case kDelete:
      code = KeyCode::Del;
      break;
    case kF1:
      code = KeyCode::F1;
      break;
    default:
      break;
  }
  // Alt+C, but not AltGr (Ctrl+Alt), which types characters on many keyboards.
  if (code == KeyCode::Unknown && press.vk == kC && press.alt && !press.ctrl) code = KeyCode::AltC;
  // A key named by its virtual-key code wins over the character the press carries.
  if (code != KeyCode::Unknown) {
    *key = Key{code, 0};
  } else if (press.ch == 0 || press.ch > 0xFF) {
    *key = Key{KeyCode::Unknown, 0};
  } else {
    // Going through decodeKey gives control characters the same meaning as in a terminal: 0x17
    // becomes CtrlW. The single byte is passed as complete, so the answer is never a request for
    // more.
    const char byte = static_cast<char>(press.ch);
    *key = decodeKey(std::string_view(&byte, 1), true).key;
  }
  return true;
}

}  // namespace av
