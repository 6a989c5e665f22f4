/*
 * Keeps a list of rows with one selected and draws it as a panel of title, rows and key hint.
 * Update looks a key up in the keymap, moves the selection itself and reports the other actions as
 * a result for the owner to act on. Widths are counted in terminal columns, and text too wide is
 * cut.
 */
#include "chat/list_picker.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "chat/palette.h"
#include "term/layout.h"
#include "term/width.h"
#include "term/wrap.h"

namespace zumira::chat {

namespace {

constexpr int kPanelRows = 8;  // entries shown at most

}  // namespace

std::string cutToWidth(std::string_view line, int width) {
  if (term::StringWidth(line) <= width) return std::string(line);
  static const std::string kMore = "…";
  return term::Truncate(line, std::max(width - term::StringWidth(kMore), 0)) + kMore;
}

// Drops whole items from the end, so the first ones stay longest; the last one left is cut itself
// if still too wide.
std::string fitHint(std::string_view hint, int width) {
  while (term::StringWidth(hint) > width) {
    const size_t last = hint.rfind(kHintSeparator);
    if (last == std::string_view::npos) return cutToWidth(hint, width);
    hint = hint.substr(0, last);
  }
  return std::string(hint);
}

// A binding without help works but shows no hint: "up" speaks for both arrows, and an empty
// prevHelp hides Shift+Tab.
keyMap<listPicker::action> listKeys(std::string enterHelp, std::string prevHelp) {
  using A = listPicker::action;
  return keyMap<A>({
      {{"up"}, A::kPrev, "↑↓", "选择"},
      {{"down"}, A::kNext},
      {{"enter", "ctrl+enter", "shift+enter"}, A::kSubmit, "Enter", std::move(enterHelp)},
      {{"tab"}, A::kFill, "Tab", "确认填入"},
      {{"shift+tab"}, A::kPrev, "Shift+Tab", std::move(prevHelp)},
      {{"esc"}, A::kCancel},
  });
}

void listPicker::SetRows(std::vector<std::string> rows) {
  rows_ = std::move(rows);
  // Pulls the old index into the new range: 5 becomes 2 when there are three new rows, and 0 when
  // there are none.
  Select(sel_);
}

void listPicker::Select(int i) { sel_ = std::clamp(i, 0, std::max(Count() - 1, 0)); }

bool listPicker::Move(int delta) {
  const int n = Count();
  if (n <= 1) return false;
  // Adding n undoes a negative remainder: Up at row 0 of 5 gives -1 + 5 = 4, the last row.
  sel_ = ((sel_ + delta) % n + n) % n;
  return true;
}

listPicker::result listPicker::Update(const term::KeyMsg& key) {
  auto a = keys_.Match(key);
  // An empty list takes no key, Esc included.
  if (!a || rows_.empty()) return result::kNone;
  switch (*a) {
    case action::kPrev: return Move(-1) ? result::kMoved : result::kNone;
    case action::kNext: return Move(1) ? result::kMoved : result::kNone;
    case action::kFill: return result::kFill;
    case action::kSubmit: return result::kSubmit;
    case action::kCancel: return result::kCancel;
  }
  return result::kNone;
}

std::string listPicker::Hint() const {
  if (!counted_) return keys_.Hint();
  return base::Format("%d/%d · ", sel_ + 1, Count()) + keys_.Hint();
}

std::string listPicker::View(int width, int maxLines) const {
  if (rows_.empty()) return "";
  return listPanel(title_, rows_, sel_, Hint(), width, maxLines);
}

std::string listPanel(std::string_view title, const std::vector<std::string>& rows, int selected, std::string_view hint,
                      int width, int maxLines) {
  const term::Style grey = palette::Fg(palette::kGrey);
  std::vector<std::string> lines;
  // A row never wraps: it is cut to the width.
  lines.push_back(grey.Italic().Render(cutToWidth(title, width)));
  const int n = static_cast<int>(rows.size());
  // Rows that do not fit the lines given leave a line to the count. The window of rows follows
  // the selection.
  int shown = std::min(n, kPanelRows);
  // With 20 rows and maxLines 8, 8 + 2 is too many, so 5 rows stay beside the title, count and
  // hint.
  if (shown + 2 > maxLines) shown = std::max(maxLines - 3, 1);
  // Once past the first rows, the selected one sits at the bottom of the window: with 5 shown,
  // selecting row 6 starts it at 2, and row 3 at 0.
  const int first = std::clamp(selected - shown + 1, 0, std::max(n - shown, 0));
  for (int i = first; i < n && i < first + shown; ++i) {
    const std::string& row = rows[static_cast<size_t>(i)];
    if (i == selected) {
      lines.push_back(palette::Fg(palette::kAccent).Bold().Render(cutToWidth("› " + row, width)));
    } else {
      lines.push_back(grey.Render(cutToWidth("  " + row, width)));
    }
  }
  if (n > shown) lines.push_back(grey.Render(base::Format("… 共 %d 条", n)));
  lines.push_back(grey.Render(fitHint(hint, width)));
  return term::Box().Width(width).Render(base::JoinStrings(lines, "\n"));
}

}  // namespace zumira::chat
