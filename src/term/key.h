// Key presses and mouse events as the input decoder delivers them to the model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumira::term {

enum class KeyType : unsigned char {
  kRunes,  // typed (or pasted) characters in `text`
  kCtrl,   // a control character: `text` holds its letter or symbol ("c" for ctrl+c, "@", "\\")
  kEnter,
  kTab,
  kBackspace,
  kEsc,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDown,
  kInsert,
  kDelete,
  kFunction,  // F1..F20, number in `fn`
};

struct KeyMsg {
  KeyType type = KeyType::kRunes;
  std::string text;  // UTF-8 characters for Runes, the letter for Ctrl
  int fn = 0;
  bool alt = false;
  bool ctrl = false;   // held with a named key (ctrl+up); Ctrl keys carry it in their type
  bool shift = false;  // held with a named key (shift+tab, shift+up)
  bool paste = false;  // Runes that arrived in a bracketed paste

  // The key's name: "a", "你好", "alt+x", "ctrl+c", "enter", "shift+tab", "ctrl+up", "f5", "esc", …
  // Modifier prefixes come in the order ctrl, alt, shift.
  std::string String() const;
  bool operator==(const KeyMsg&) const = default;
};

// Whether `name` (as KeyMsg::String gives it) is one of `names`: key maps of components hold lists
// of key names per action.
bool KeyIn(const std::vector<std::string>& names, std::string_view name);

enum class MouseButton : unsigned char {
  kNone,
  kLeft,
  kMiddle,
  kRight,
  kWheelUp,
  kWheelDown,
  kWheelLeft,
  kWheelRight,
  kBackward,
  kForward,
};

enum class MouseAction : unsigned char { kPress, kRelease, kMotion };

struct MouseMsg {
  int x = 0;  // cell column, 0 at the left
  int y = 0;  // cell row, 0 at the top
  MouseButton button = MouseButton::kNone;
  MouseAction action = MouseAction::kPress;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;

  bool IsWheel() const {
    return button == MouseButton::kWheelUp || button == MouseButton::kWheelDown || button == MouseButton::kWheelLeft ||
           button == MouseButton::kWheelRight;
  }
  // "left press", "ctrl+wheel up", "left motion", "release", …
  std::string String() const;
  bool operator==(const MouseMsg&) const = default;
};

}  // namespace zumira::term
