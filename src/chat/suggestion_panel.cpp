// The slash command table, the rows of its panel under the input, and completion with tab.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "term/layout.h"
#include "chat/screen.h"
#include "chat/palette.h"

namespace zumira::chat {

namespace {

// The first whitespace-separated word of a text and what follows it.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view t) {
  size_t end = 0;
  while (end < t.size() && !std::isspace(static_cast<unsigned char>(t[end]))) ++end;
  return {t.substr(0, end), t.substr(end)};
}

// The text left-aligned in a field of n characters ("%-20s").
std::string PadRight(std::string s, int n) {
  int runes = 0;
  for (unsigned char c : s) runes += (c & 0xC0) != 0x80;
  if (runes < n) s.append(static_cast<size_t>(n - runes), ' ');
  return s;
}

}  // namespace

const std::vector<SlashCommand>& slashCommands() {
  static const std::vector<SlashCommand> table = {
      {"help", {"?", "h"}, "全部指令说明与终端子命令"},
      {"clear", {"cls"}, "开始新的对话"},
      {"config", {"cfg"}, "本次使用的配置文件路径"},
      {"model", {}, "列出或切换 models.profiles 中的模型"},
      {"models", {}, "配置 LLM：add / list / remove / status"},
      {"version", {"v"}, "CLI 版本信息"},
      {"quit", {"exit", "q"}, "退出"},
      {"login", {}, "登录"},
      {"logout", {}, "登出并返回登录页"},
      {"store", {}, "查询附近门店，参数：纬度 经度"},
      {"menu", {}, "查询门店饮品菜单，参数：deptId [关键词]"},
      {"resume", {}, "继续已保存的对话，参数：[序号]"},
      {"pay", {}, "再次显示本次对话的支付二维码"},
  };
  return table;
}

bool entryMatchesQuery(const SlashCommand& cmd, std::string_view query) {
  if (query.empty()) return true;
  if (base::ToLowerASCII(cmd.Name).starts_with(query)) return true;
  return std::any_of(cmd.Aliases.begin(), cmd.Aliases.end(),
                     [&](const std::string& a) { return base::ToLowerASCII(a).starts_with(query); });
}

std::vector<SlashCommand> chatScreen::slashMatches(std::string_view input) const {
  std::string t = base::Trim(input);
  if (t.empty() || t[0] != '/') return {};
  std::string q = base::ToLowerASCII(std::string_view(t).substr(1));
  std::vector<SlashCommand> out;
  for (const auto& c : slashCommands()) {
    if (entryMatchesQuery(c, q)) out.push_back(c);
  }
  return out;
}

std::string applySlashToInput(std::string_view input, const SlashCommand& cmd) {
  std::string t = base::Trim(input);
  std::string head = "/" + cmd.Name + " ";
  if (t.empty() || t == "/" || t[0] != '/') return head;
  std::string rest = base::Trim(FirstWord(t).second);
  return rest.empty() ? head : head + rest;
}

std::vector<std::string> slashPanelRows(const std::vector<SlashCommand>& matches) {
  std::vector<std::string> rows;
  for (const auto& c : matches) {
    std::string label = "/" + c.Name;
    if (!c.Aliases.empty()) {
      std::vector<std::string> aliases;
      for (const auto& a : c.Aliases) aliases.push_back("/" + a);
      label += " · " + base::JoinStrings(aliases, " ");
    }
    rows.push_back(PadRight(label, 20) + " " + c.Desc);
  }
  return rows;
}

}  // namespace zumira::chat
