#include "term/key.h"

#include <algorithm>

namespace zumira::term {

namespace {

const char* KeyName(KeyType t) {
  switch (t) {
    case KeyType::Enter: return "enter";
    case KeyType::Tab: return "tab";
    case KeyType::Backspace: return "backspace";
    case KeyType::Esc: return "esc";
    case KeyType::Up: return "up";
    case KeyType::Down: return "down";
    case KeyType::Right: return "right";
    case KeyType::Left: return "left";
    case KeyType::Home: return "home";
    case KeyType::End: return "end";
    case KeyType::PgUp: return "pgup";
    case KeyType::PgDown: return "pgdown";
    case KeyType::Insert: return "insert";
    case KeyType::Delete: return "delete";
    default: return "";
  }
}

const char* ButtonName(MouseButton b) {
  switch (b) {
    case MouseButton::Left: return "left";
    case MouseButton::Middle: return "middle";
    case MouseButton::Right: return "right";
    case MouseButton::WheelUp: return "wheel up";
    case MouseButton::WheelDown: return "wheel down";
    case MouseButton::WheelLeft: return "wheel left";
    case MouseButton::WheelRight: return "wheel right";
    case MouseButton::Backward: return "backward";
    case MouseButton::Forward: return "forward";
    case MouseButton::None: break;
  }
  return "";
}

}  // namespace

std::string KeyMsg::String() const {
  std::string s;
  switch (type) {
    case KeyType::Runes:
      if (alt) s = "alt+";
      return s + text;
    case KeyType::Ctrl:
      s = "ctrl+";
      if (alt) s += "alt+";
      return s + text;
    default: break;
  }
  if (ctrl) s += "ctrl+";
  if (alt) s += "alt+";
  if (shift) s += "shift+";
  if (type == KeyType::Function) return s + "f" + std::to_string(fn);
  return s + KeyName(type);
}

std::string MouseMsg::String() const {
  std::string s;
  if (ctrl) s += "ctrl+";
  if (alt) s += "alt+";
  if (shift) s += "shift+";
  if (IsWheel()) return s + ButtonName(button);
  if (button != MouseButton::None) {
    s += ButtonName(button);
    s += ' ';
  }
  switch (action) {
    case MouseAction::Press: return s + "press";
    case MouseAction::Release: return s + "release";
    case MouseAction::Motion: return s + "motion";
  }
  return s;
}

bool KeyIn(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace zumira::term
