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
  // What a key asks the screen to do.
  enum class result { kNone, kLogin, kQuit, kCancelLogin };

  // checking: the login is being verified (no key does anything); waiting: a login waits for the
  // browser.
  result Update(const term::KeyMsg& key, bool checking, bool waiting);
  // Back to the first row, without an error.
  void Reset();
  void SetError(std::string err) { err_ = std::move(err); }
  const std::string& Error() const { return err_; }
  // The menu with the selected row marked.
  std::string MenuView() const;
  std::string Hint() const;

 private:
  enum class action { kUp, kDown, kEnter, kEsc };
  static const keyMap<action>& Keys();
  int sel_ = 0;
  std::string err_;
};

}  // namespace zumira::chat
