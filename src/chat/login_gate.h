// The login gate's menu: log in or quit, chosen with ↑↓ and Enter, Esc quits; while a login waits
// for the browser, Esc gives it up. It owns its selection and the line that says why the last try
// failed.
#pragma once

#include <string>

#include "chat/keymap.h"
#include "term/key.h"

namespace zumira::chat {

class loginGate {
 public:
  // Where the login stands: being verified (no key does anything), the menu, or a login waiting
  // for the browser (Esc gives it up).
  enum class stage { kChecking, kChoosing, kWaiting };
  // What a key asks the screen to do.
  enum class result { kNone, kLogin, kQuit, kCancelLogin };

  result Update(const term::KeyMsg& key, stage at);
  // Back to the first row, without an error.
  void Reset();
  void SetError(std::string err) { err_ = std::move(err); }
  const std::string& Error() const { return err_; }
  // The menu with the selected row marked.
  std::string MenuView() const;
  // The hint of the keys that work at the stage ("" when none does).
  std::string Hint(stage at) const;

 private:
  enum class action { kUp, kDown, kEnter, kQuit, kCancelLogin };
  static const keyMap<action, stage>& Keys();
  int sel_ = 0;
  std::string err_;
};

}  // namespace zumira::chat
