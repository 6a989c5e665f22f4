// A titled list to choose from: the owner gives the rows (filtered as it likes), the list keeps
// one selection in range, moves it with its keys and draws itself as a panel of eleven rows (up to
// eight entries with the selected one marked, a count when there are more, the key hint).
#pragma once

#include <string>
#include <vector>

#include "chat/keymap.h"
#include "term/key.h"

namespace zumira::chat {

class listPicker {
 public:
  enum class action { kPrev, kNext, kFill, kSubmit, kCancel };
  // What a key did: not the list's, moved the selection, or asks the owner to fill in, submit or
  // close.
  enum class result { kNone, kMoved, kFill, kSubmit, kCancel };

  listPicker(std::string title, keyMap<action> keys) : title_(std::move(title)), keys_(std::move(keys)) {}

  // New rows; the selection stays where it was, or on the last row when the list got shorter.
  void SetRows(std::vector<std::string> rows);
  int Count() const { return static_cast<int>(rows_.size()); }
  int Selected() const { return sel_; }
  // Moves the selection, wrapping; a list of one row has nothing to move to (false).
  bool Move(int delta);
  result Update(const term::KeyMsg& key);
  std::string View(int width) const;
  std::string Hint() const { return keys_.Hint(); }

 private:
  std::string title_;
  keyMap<action> keys_;
  std::vector<std::string> rows_;
  int sel_ = 0;
};

// The keys of a list: ↑↓ and Shift+Tab move, Tab fills in, Enter does `enterHelp`, Esc closes; the
// hint names Shift+Tab when `prevHelp` is given.
keyMap<listPicker::action> listKeys(std::string enterHelp, std::string prevHelp = "");

}  // namespace zumira::chat
