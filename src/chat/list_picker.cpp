#include "chat/list_picker.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "term/layout.h"
#include "chat/palette.h"

namespace zumira::chat {

namespace {

constexpr int kPanelRows = 8;     // entries shown at most
constexpr int kPanelHeight = 11;  // lines of a panel, filled with blank lines

}  // namespace

keyMap<listPicker::action> listKeys(std::string enterHelp, std::string prevHelp) {
  using A = listPicker::action;
  return keyMap<A>({
      {{"up"}, A::kPrev, "↑↓", "选择"},
      {{"down"}, A::kNext},
      {{"tab"}, A::kFill, "Tab", "确认填入"},
      {{"shift+tab"}, A::kPrev, "Shift+Tab", std::move(prevHelp)},
      {{"enter", "ctrl+enter", "shift+enter"}, A::kSubmit, "Enter", std::move(enterHelp)},
      {{"esc"}, A::kCancel},
  });
}

void listPicker::SetRows(std::vector<std::string> rows) {
  rows_ = std::move(rows);
  sel_ = std::clamp(sel_, 0, std::max(Count() - 1, 0));
}

bool listPicker::Move(int delta) {
  const int n = Count();
  if (n <= 1) return false;
  sel_ = ((sel_ + delta) % n + n) % n;
  return true;
}

listPicker::result listPicker::Update(const term::KeyMsg& key) {
  auto a = keys_.Match(key);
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

std::string listPicker::View(int width) const {
  if (rows_.empty()) return "";
  const term::Style grey = palette::Fg(palette::kGrey);
  std::vector<std::string> lines;
  lines.push_back(grey.Italic().Render(title_));
  const int n = Count();
  for (int i = 0; i < n && i < kPanelRows; ++i) {
    const std::string& row = rows_[static_cast<size_t>(i)];
    if (i == sel_) {
      lines.push_back(palette::Fg(palette::kAccent).Bold().Render("› " + row));
    } else {
      lines.push_back(grey.Render("  " + row));
    }
  }
  if (n > kPanelRows) lines.push_back(grey.Render(base::Format("… 共 %d 条", n)));
  lines.push_back(grey.Render(keys_.Hint()));
  while (static_cast<int>(lines.size()) < kPanelHeight) lines.push_back(" ");
  return term::Box().Width(width).Render(base::JoinStrings(lines, "\n"));
}

}  // namespace zumira::chat
