// Key bindings as data: each binding its key names (as term::KeyMsg::String gives them), the label
// and help its key hint shows (none without help), the modes it is enabled in (all when empty) and
// what it does. A key hint on screen is the keymap's hint for the mode. The modes are the screen's
// by default; a component with states of its own binds by those.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "chat/mode.h"
#include "term/key.h"

namespace zumira::chat {

// What joins the items of a key hint ("↑↓ 选择 · Enter 执行").
inline constexpr std::string_view kHintSeparator = " · ";

template <typename Action, typename Mode = screenMode>
struct keyBinding {
  keyBinding(std::vector<std::string> keys, Action action, std::string label = "", std::string help = "",
             std::vector<Mode> modes = {})
      : keys(std::move(keys)),
        action(action),
        label(std::move(label)),
        help(std::move(help)),
        modes(std::move(modes)) {}
  std::vector<std::string> keys;
  Action action;
  std::string label;  // "↑↓", "Esc"
  std::string help;   // "选择", "取消"
  std::vector<Mode> modes;
};

template <typename Action, typename Mode = screenMode>
class keyMap {
 public:
  using binding = keyBinding<Action, Mode>;
  explicit keyMap(std::vector<binding> bindings) : bindings_(std::move(bindings)) {}

  // The action of the first binding enabled in the mode that holds the key.
  std::optional<Action> Match(const term::KeyMsg& key, std::optional<Mode> mode = std::nullopt) const {
    const std::string name = key.String();
    for (const auto& b : bindings_) {
      if (Enabled(b, mode) && term::KeyIn(b.keys, name)) return b.action;
    }
    return std::nullopt;
  }

  // "label help" of the first binding of the action that has help ("" when none).
  std::string HintFor(Action action) const {
    for (const auto& b : bindings_) {
      if (b.action == action && !b.help.empty()) return b.label + " " + b.help;
    }
    return "";
  }

  // "label help" of the bindings enabled in the mode that have help, joined by " · ".
  std::string Hint(std::optional<Mode> mode = std::nullopt) const {
    std::vector<std::string> parts;
    for (const auto& b : bindings_) {
      if (Enabled(b, mode) && !b.help.empty()) parts.push_back(b.label + " " + b.help);
    }
    return base::JoinStrings(parts, kHintSeparator);
  }

 private:
  static bool Enabled(const binding& b, std::optional<Mode> mode) {
    return b.modes.empty() || !mode || std::find(b.modes.begin(), b.modes.end(), *mode) != b.modes.end();
  }
  std::vector<binding> bindings_;
};

}  // namespace zumira::chat
