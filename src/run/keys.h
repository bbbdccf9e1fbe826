// Keys and their decoding from the bytes a terminal (or a script) sends: a pure function, so that
// the whole table of sequences can be tested without a terminal.
//
// Bytes and the keys they stand for:
//   32-126, 128-255          the character itself
//   CR or LF                 Enter
//   0x09 / ESC [ Z           Tab / Shift+Tab
//   0x08 or 0x7F             Backspace
//   0x17 (Ctrl+W)            Ctrl+W
//   0x03 (Ctrl+C)            the interrupt key
//   ESC c, ESC C (Alt+C)     the interrupt key as well (Alt+C)
//   ESC alone                Esc (on a terminal: no further byte within a short time)
//   ESC [ A B C D, ESC O A B C D                  Up, Down, Right, Left
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~        Home
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~        End
//   ESC [ 5 ~ / ESC [ 6 ~                         PgUp / PgDn
//   ESC [ 2 ~ / ESC [ 3 ~                         Insert / Del
//   ESC O P, ESC [ 1 1 ~, ESC [ [ A               F1
//   ESC [ 1 ; 5 H, ESC O 5 H, ESC [ 7 ^           Ctrl+Home
// Substitute: Ctrl+] (0x1D) stands for Ctrl+Home on a terminal that cannot send it. Modifiers on
// the other keys are ignored (Shift+Up is Up). Other control bytes and unknown sequences decode
// to Unknown, which every reader ignores.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console.h"

namespace av {

enum class KeyCode {
  Char,
  Enter,
  Esc,
  Tab,
  ShiftTab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  CtrlHome,
  CtrlW,
  Insert,
  Del,
  Backspace,
  F1,
  AltC,   // interrupt key
  CtrlC,  // interrupt key
  Unknown,
  InputEnd,  // no further input will come (end of a script)
};

struct Key {
  KeyCode code = KeyCode::Unknown;
  unsigned char ch = 0;  // the byte, for Char

  bool isChar() const { return code == KeyCode::Char; }
  bool isInterrupt() const { return code == KeyCode::AltC || code == KeyCode::CtrlC; }
  bool operator==(const Key& o) const { return code == o.code && (code != KeyCode::Char || ch == o.ch); }
};

struct DecodedKey {
  Key key;
  size_t length = 0;  // bytes used; 0 when more bytes are needed to decide
};

// Decodes the key at the start of `bytes`. With `complete` false, a prefix that could still grow
// into a longer sequence (a lone ESC, an unfinished ESC [ ...) gives length 0; with `complete`
// true (no more bytes are coming soon) it is decided as it stands: a lone ESC is Esc.
// REQUIRES: bytes is not empty.
DecodedKey decodeKey(std::string_view bytes, bool complete);

// The key that a press on a console of key events (Windows) stands for, the same key that a
// terminal's bytes for it decode to: the named keys by their virtual-key code (Shift+Tab and
// Ctrl+Home as their own keys), Alt+C as the interrupt key, control characters as their byte
// (Ctrl+C, Ctrl+W, Ctrl+]), characters up to 255 as that byte. False for a press that a terminal
// sends nothing for (Shift, Ctrl or Alt alone).
bool keyFromPress(const sys::KeyEvent& press, Key* key);

}  // namespace av
