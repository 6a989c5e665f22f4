// The suggestion panel under the input: the slash commands that match what is typed.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "term/layout.h"
#include "chat/screen.h"
#include "chat/palette.h"

namespace zumira::chat {

namespace {

constexpr int kPanelRows = 8;     // suggestions shown at most
constexpr int kPanelHeight = 11;  // lines of a panel, filled with blank lines

// The text left-aligned in a field of n characters ("%-20s").
std::string PadRight(std::string s, int n) {
  int runes = 0;
  for (unsigned char c : s) runes += (c & 0xC0) != 0x80;
  if (runes < n) s.append(static_cast<size_t>(n - runes), ' ');
  return s;
}

}  // namespace

std::vector<SlashCommand> chatScreen::slashMatches(std::string_view input) const { return slash::slashMatches(input); }

void chatScreen::clampSlashSel() {
  std::string v = ti.Value();
  int n = modelPickerActive(v) ? static_cast<int>(modelPickerMatches(v).size())
                               : static_cast<int>(slashMatches(v).size());
  if (n == 0) {
    slashSel = 0;
  } else if (slashSel >= n) {
    slashSel = n - 1;
  }
}

std::string chatScreen::pickerPanelView() const {
  if (presets.IsOpen()) return presets.View(width());
  std::string picker = modelPickerPanelView();
  return picker.empty() ? slashPanelView() : picker;
}

// A panel as the slash commands and the model picker draw it: title, up to eight rows with the
// selected one marked, a count when more, the key hint, blank lines to eleven, at the width.
std::string suggestionPanel(const char* title, const std::vector<std::string>& rows, int selected,
                            const char* hint, int width) {
  const term::Style grey = palette::Fg(palette::kGrey);
  std::vector<std::string> lines;
  lines.push_back(grey.Italic().Render(title));
  int n = static_cast<int>(rows.size());
  int sel = std::min(selected, n - 1);
  for (int i = 0; i < n && i < kPanelRows; ++i) {
    if (i == sel) {
      lines.push_back(palette::Fg(palette::kAccent).Bold().Render("› " + rows[i]));
    } else {
      lines.push_back(grey.Render("  " + rows[i]));
    }
  }
  if (n > kPanelRows) lines.push_back(grey.Render(base::Format("… 共 %d 条", n)));
  lines.push_back(grey.Render(hint));
  while (static_cast<int>(lines.size()) < kPanelHeight) lines.push_back(" ");
  return term::Box().Width(width).Render(base::JoinStrings(lines, "\n"));
}

std::string chatScreen::slashPanelView() const {
  if (busy) return "";
  std::string v = ti.Value();
  std::string t = base::Trim(v);
  if (t.empty() || t[0] != '/' || modelPickerActive(v)) return "";
  auto matches = slashMatches(v);
  if (matches.empty()) return "";
  std::vector<std::string> rows;
  for (const auto& c : matches) {
    std::string label = "/" + c.Name;
    std::vector<std::string> aliases;
    for (const auto& a : c.Aliases) {
      if (!a.empty()) aliases.push_back("/" + a);  // "/" alone is what opens the panel
    }
    if (!aliases.empty()) label += " · " + base::JoinStrings(aliases, " ");
    rows.push_back(PadRight(label, 20) + " " + std::string(c.Desc));
  }
  return suggestionPanel("指令候选（非输入框）", rows, slashSel,
                         "↑↓ 选择 · Tab 确认填入 · Shift+Tab 上一条 · Enter 执行", width());
}

}  // namespace zumira::chat
