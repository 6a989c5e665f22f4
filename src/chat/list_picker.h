// A titled list to choose from: the owner gives the rows (filtered as it likes), the list keeps
// one selection in range, moves it with its keys and draws itself as a panel of the lines it needs
// (up to eight entries around the selected one, which is marked, a count when there are more, the
// key hint).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chat/keymap.h"
#include "term/key.h"

namespace zumira::chat {

// The most lines a panel under the input takes: the title, eight entries, the count, the hint.
inline constexpr int kPanelMaxLines = 11;

class listPicker {
 public:
  enum class action { kPrev, kNext, kFill, kSubmit, kCancel };
  // What a key did: not the list's, moved the selection, or asks the owner to fill in, submit or
  // close.
  enum class result { kNone, kMoved, kFill, kSubmit, kCancel };

  // counted: the hint starts with the selected entry's place ("2/5").
  listPicker(std::string title, keyMap<action> keys, bool counted = false)
      : title_(std::move(title)), keys_(std::move(keys)), counted_(counted) {}

  // New rows; the selection stays where it was, or on the last row when the list got shorter.
  void SetRows(std::vector<std::string> rows);
  int Count() const { return static_cast<int>(rows_.size()); }
  int Selected() const { return sel_; }
  void Select(int i);
  // Moves the selection, wrapping; a list of one row has nothing to move to (false).
  bool Move(int delta);
  result Update(const term::KeyMsg& key);
  // The panel in at most maxLines lines (fewer entries when short, never less than one).
  std::string View(int width, int maxLines = kPanelMaxLines) const;
  std::string Hint() const;

 private:
  std::string title_;
  keyMap<action> keys_;
  bool counted_ = false;
  std::vector<std::string> rows_;
  int sel_ = 0;
};

// The keys of a list: ↑↓ and Shift+Tab move, Enter does `enterHelp`, Tab fills in, Esc closes; the
// hint names them in that order (the order a narrow screen drops them in, from the end), and
// Shift+Tab only when `prevHelp` is given.
keyMap<listPicker::action> listKeys(std::string enterHelp, std::string prevHelp = "");

// The line cut to the width, ending with "…" where it was cut.
std::string cutToWidth(std::string_view line, int width);

// A key hint ("a · b · c") fitted to the width: whole items are dropped from the end; the first
// alone is cut with "…".
std::string fitHint(std::string_view hint, int width);

// A panel under the input as the lists draw it: the title, up to eight rows around the selected
// one (marked; none when selected is -1), a count when not all are shown, the hint fitted to the
// width; each line cut to the width. With fewer than maxLines lines to spare it shows fewer rows,
// at least one.
std::string listPanel(std::string_view title, const std::vector<std::string>& rows, int selected, std::string_view hint,
                      int width, int maxLines = kPanelMaxLines);

}  // namespace zumira::chat
