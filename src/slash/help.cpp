/*
 * Builds the help text from the command table, one block per entry in table order, and appends a
 * fixed part on keys and terminal sub-commands. A command added to the table therefore appears by
 * itself, while the fixed part has to be kept up to date by hand. The text is built anew on each
 * call.
 */
#include "slash/help.h"

#include "base/strings.h"
#include "slash/commands.h"

namespace zumira::slash {
namespace {

// The help lines of one command: its name and usage, then, indented, what it does, its arguments
// and aliases (or the further lines that describe them).
std::string CommandHelp(const SlashCommand& cmd) {
  std::string out = "  /" + cmd.Name;
  if (!cmd.usage.empty()) out += " " + std::string(cmd.usage);
  out += "\n    说明：" + std::string(cmd.about) + "\n";
  // Empty params suppress the alias line as well as the arguments line, so an entry described by
  // `more` has to mention its aliases there.
  if (!cmd.params.empty()) {
    std::vector<std::string> aliases;
    // The empty alias comes out as a bare "/": help's three aliases are printed as "/、/?、/h".
    for (const auto& a : cmd.Aliases) aliases.push_back("/" + a);
    out += "    参数：" + std::string(cmd.params) + "\n";
    out += "    别名：" + (aliases.empty() ? std::string("无") : base::JoinStrings(aliases, "、")) + "\n";
  }
  if (!cmd.more.empty()) {
    // Each piece gets its own indent and line break, so the text in `more` needs no line break at
    // its end.
    for (const auto& l : base::Split(cmd.more, "\n")) out += "    " + l + "\n";
  }
  return out;
}

// What follows the commands: the bare help words, the chat's keys, the panel and the sub-commands.
constexpr const char* kAfterCommands = R"(  不带 / 直接输入 help 或 ? 也会打开本帮助。

【聊天区】
  Enter 发送消息；Ctrl+C 按一次清空输入框，连按两次退出。
  滚动对话：PgUp / PgDn、↑ / ↓、Ctrl+U / Ctrl+D。

【指令提示】
  输入 / 后，输入框下方列出匹配的指令及其说明与别名；↑↓ 切换选中项，Tab 填入选中的指令，Shift+Tab 回到上一条；候选多于一条时 ↑↓ 用于选择而不是滚动对话；输入 /model 时改为列出模型名称，按键相同。

【终端子命令】在 shell 中执行
  zumira [--config <路径>]                      启动聊天界面（默认配置 ~/.zumira/config.json）
  zumira -p "<prompt>"                          单次提问并输出回答，例：zumira -p "附近有哪些门店" 或 zumira -p "/models list"
  zumira help                                   显示本帮助
  zumira model [名称]                           列出或切换模型
  zumira store <纬度> <经度> [门店名]           查询附近门店
  zumira menu <deptId> [关键词]                 查询门店饮品菜单
  zumira product <deptId> [关键词]              查询门店商品
  zumira order preview                          预览订单
  zumira order create                           创建订单
  zumira order detail                           查询订单详情
  zumira order cancel                           取消订单
  zumira config                                 显示配置文件路径
  zumira config init                            生成配置模板（不覆盖已有文件）
  zumira models list|status|set|add|remove|auth 管理模型配置，例：zumira models add deepseek --base-url https://api.deepseek.com/v1 --model deepseek-chat --api-key-env DEEPSEEK_API_KEY、zumira models auth paste-key deepseek
  zumira login                                  浏览器登录并写入岚栖 MCP Token
  zumira logout                                 清除本地岚栖 MCP Token
  zumira skills list                            列出已加载的 Skill
  zumira mcp list                               列出各 MCP 服务端的工具
  zumira version [--check]                      打印版本信息，--check 查询最新版本
)";

}  // namespace

std::string SlashHelpText() {
  std::string text = "【会话内 / 指令】\n";
  for (const auto& cmd : SlashCommands()) text += CommandHelp(cmd);
  // Each command block ends with a line break, so the fixed part starts on a line of its own. The
  // trim removes the break that ends the raw string.
  return base::Trim(text + kAfterCommands);
}

}  // namespace zumira::slash
