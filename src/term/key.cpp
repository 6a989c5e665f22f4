/*
 * Gives key presses and mouse events their text names, such as "ctrl+up" or "left press". KeyIn
 * compares such names as whole strings, so changing a spelling or the prefix order here stops
 * existing key lists from matching.
 */
#include "term/key.h"

#include <algorithm>

namespace zumira::term {

namespace {

// The types that fall to the default are handled by KeyMsg::String before it gets here.
const char* KeyName(KeyType t) {
  switch (t) {
    case KeyType::kEnter: return "enter";
    case KeyType::kTab: return "tab";
    case KeyType::kBackspace: return "backspace";
    case KeyType::kEsc: return "esc";
    case KeyType::kUp: return "up";
    case KeyType::kDown: return "down";
    case KeyType::kRight: return "right";
    case KeyType::kLeft: return "left";
    case KeyType::kHome: return "home";
    case KeyType::kEnd: return "end";
    case KeyType::kPgUp: return "pgup";
    case KeyType::kPgDown: return "pgdown";
    case KeyType::kInsert: return "insert";
    case KeyType::kDelete: return "delete";
    default: return "";
  }
}

const char* ButtonName(MouseButton b) {
  switch (b) {
    case MouseButton::kLeft: return "left";
    case MouseButton::kMiddle: return "middle";
    case MouseButton::kRight: return "right";
    case MouseButton::kWheelUp: return "wheel up";
    case MouseButton::kWheelDown: return "wheel down";
    case MouseButton::kWheelLeft: return "wheel left";
    case MouseButton::kWheelRight: return "wheel right";
    case MouseButton::kBackward: return "backward";
    case MouseButton::kForward: return "forward";
    case MouseButton::kNone: break;
  }
  return "";
}

}  // namespace

std::string KeyMsg::String() const {
  std::string s;
  switch (type) {
    // Only alt shows for characters; a pasted "x" has the same name as a typed one.
    case KeyType::kRunes:
      if (alt) s = "alt+";
      return s + text;
    case KeyType::kCtrl:
      // The prefix comes from the type, not the `ctrl` flag: alt with ctrl+c is "ctrl+alt+c".
      s = "ctrl+";
      if (alt) s += "alt+";
      return s + text;
    default: break;
  }
  if (ctrl) s += "ctrl+";
  if (alt) s += "alt+";
  if (shift) s += "shift+";
  if (type == KeyType::kFunction) return s + "f" + std::to_string(fn);
  return s + KeyName(type);
}

std::string MouseMsg::String() const {
  std::string s;
  if (ctrl) s += "ctrl+";
  if (alt) s += "alt+";
  if (shift) s += "shift+";
  // Wheel events leave out the action, since the decoder reports them only as presses.
  if (IsWheel()) return s + ButtonName(button);
  // Without a button only the action remains, as in "motion" or "ctrl+release".
  if (button != MouseButton::kNone) {
    s += ButtonName(button);
    s += ' ';
  }
  switch (action) {
    case MouseAction::kPress: return s + "press";
    case MouseAction::kRelease: return s + "release";
    case MouseAction::kMotion: return s + "motion";
  }
  return s;
}

// Exact, case-sensitive match; an empty list matches nothing.
bool KeyIn(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace zumira::term
