// The rows of the slash commands' panel under the input, drawn from the slash command table.
#include "base/strings.h"
#include "chat/screen.h"

namespace zumira::chat {

namespace {

// The text left-aligned in a field of n characters ("%-20s").
std::string PadRight(std::string s, int n) {
  int runes = 0;
  for (unsigned char c : s) runes += (c & 0xC0) != 0x80;
  if (runes < n) s.append(static_cast<size_t>(n - runes), ' ');
  return s;
}

}  // namespace

std::vector<SlashCommand> chatScreen::slashMatches(std::string_view input) const { return slash::slashMatches(input); }

std::vector<std::string> slashPanelRows(const std::vector<SlashCommand>& matches) {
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
  return rows;
}

}  // namespace zumira::chat
