/*
 * Holds the one table of slash commands, with the handlers it points to and the lookups made on
 * it. A typed line is parsed into a SlashLine; an exact match on name or alias picks one entry,
 * whose handler gets the chat model and that line, while a prefix match yields the suggestions.
 * Handlers answer with text straight away, return work to run in the background, or set flags in
 * the slashResult for the caller to act on. The order service is queried directly here, without
 * the model.
 */
#include "slash/commands.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "model/order_direct.h"
#include "render/qr.h"
#include "slash/help.h"
#include "version/version.h"

namespace zumira::slash {
namespace {

slashResult Help(session::chatModel&, const SlashLine&) { return slashAnswer(SlashHelpText()); }

// Reads and changes nothing in the chat model. The table's during_turn flag depends on that, since
// this handler may run while a turn is still using the history.
slashResult Quit(session::chatModel&, const SlashLine&) {
  slashResult r;
  r.handled = true;
  r.quit = true;
  return r;
}

slashResult Version(session::chatModel&, const SlashLine&) {
  return slashAnswer(base::Format("zumira %s", version::VersionText()));
}

slashResult Config(session::chatModel& m, const SlashLine&) { return slashAnswer("配置文件：" + m.resolvedCfgPath); }

// Resets together what belongs to one conversation: messages, order register, the shown-notice
// flag and the id. State added per conversation must be reset here too, or it carries over into
// the next one. Configuration and active model stay as they are.
slashResult Clear(session::chatModel& m, const SlashLine&) {
  m.history.clear();
  m.orderReg.Clear();
  m.historyNoticeShown = false;
  m.conversationId.clear();
  slashResult r = slashAnswer("已清空对话。");
  r.cleared = true;
  return r;
}

slashResult Resume(session::chatModel& m, const SlashLine& line) { return resumeSlash(m, line.args); }

// The words are joined with one space, so a profile name containing spaces can be typed, with runs
// of spaces reduced to one. Without arguments the joined name is empty, which makes switchModel
// return the list instead.
slashResult Model(session::chatModel& m, const SlashLine& line) {
  auto res = switchModel(m, base::JoinStrings(line.args, " "));
  return slashAnswer(res ? *res : res.error().message());
}

slashResult Models(session::chatModel& m, const SlashLine& line) { return handleModelsSlash(m, line.args); }

// Hands the parser the whole trimmed line, command word included, and not the split arguments.
// Text it rejects is answered at once, so no background call starts.
slashResult Store(session::chatModel& m, const SlashLine& line) {
  auto parsed = model::ParseStoreSlashArgs(line.text);
  if (!parsed) return slashAnswer(parsed.error().message());
  return orderServiceQuery(
      m,
      [where = *parsed](const base::Context& ctx, const config::Config& c) {
        // The coordinates are captured by value because this runs after the handler has returned.
        // The configuration used is the one passed in, a copy made for this call, and not the
        // chat's own.
        return model::CallNearbyStoreMCP(ctx, c, where.lat, where.lng);
      },
      "查询附近门店…");
}

slashResult Menu(session::chatModel& m, const SlashLine& line) {
  auto parsed = model::ParseMenuSlashArgs(line.text);
  if (!parsed) return slashAnswer(parsed.error().message());
  return orderServiceQuery(
      m,
      [q = *parsed](const base::Context& ctx, const config::Config& c) {
        return model::CallSearchProductMCP(ctx, c, q.dept_id, q.query);
      },
      "查询饮品菜单…");
}

// Searches from the newest message back, so the latest payment code wins. The result carries only
// the showPay flag, not the block that was found.
slashResult Pay(session::chatModel& m, const SlashLine&) {
  for (auto it = m.history.rbegin(); it != m.history.rend(); ++it) {
    // A block with an empty drawing is passed over, so an older one that can be drawn is still
    // found. Text in the user's own messages never counts, even when it contains a pay block.
    if (auto b = render::findPayBlock(it->Content); b && !b->drawing.empty() && it->Role != "user") {
      slashResult r;
      r.handled = true;
      r.showPay = true;
      return r;
    }
  }
  return slashAnswer("当前对话还没有支付二维码。");
}

slashResult Login(session::chatModel& m, const SlashLine& line) { return loginSlash(m, line.args); }

slashResult Logout(session::chatModel& m, const SlashLine&) { return slashBackground(logoutCmd(m), "正在退出登录…"); }

constexpr std::string_view kModelsMore =
    "子命令：\n"
    "  /models                 显示 /models 用法\n"
    "  /models list            列出已配置模型（同 /model）\n"
    "  /models status          显示当前模型与鉴权状态\n"
    "  /models add <名称> --base-url <URL> --model <模型ID> --api-key <Key> [--set-active]\n"
    "                          添加或更新模型\n"
    "  /models remove <名称>   删除模型\n"
    "示例：/models add deepseek --base-url https://api.deepseek.com/v1 --model deepseek-chat --api-key sk-xxx "
    "--set-active";

}  // namespace

// Built on the first call and kept until the program ends, so pointers into it stay valid. Names
// and aliases must be written in lower case, because lookup compares them unchanged with a word
// already put in lower case. The text fields are views and need literals or other storage that
// lasts as long.
const std::vector<SlashCommand>& SlashCommands() {
  static const std::vector<SlashCommand> table = {
      {.Name = "help",
       .Aliases = {"", "?", "h"},
       .Desc = "全部指令说明与终端子命令",
       .about = "显示本帮助：全部会话内指令与终端子命令",
       .params = "无",
       .run = Help},
      {.Name = "clear",
       .Aliases = {"cls"},
       .Desc = "开始新的对话",
       .about = "清空当前对话并开始新的对话（已保存的对话保留，不修改配置文件）",
       .params = "无",
       .run = Clear},
      {.Name = "config",
       .Aliases = {"cfg"},
       .Desc = "本次使用的配置文件路径",
       .about = "显示本次启动使用的配置文件绝对路径",
       .params = "无",
       .run = Config},
      {.Name = "model",
       .Desc = "列出或切换 models.profiles 中的模型",
       .usage = "[名称]",
       .about = "列出 models.profiles 中的模型，或切换当前模型；输入 /model 时输入框下方列出模型候选（↑↓ 选择，Tab "
                "填入，Enter 切换）",
       .params = "可选，模型名称，例：/model deepseek",
       .run = Model},
      {.Name = "models",
       .Desc = "配置 LLM：add / list / remove / status",
       .usage = "add|list|status|remove",
       .about = "配置 LLM 模型，修改立即写入 config.json",
       .more = kModelsMore,
       .run = Models},
      {.Name = "version",
       .Aliases = {"v"},
       .Desc = "CLI 版本信息",
       .about = "显示 CLI 版本信息",
       .params = "无",
       .run = Version},
      {.Name = "quit",
       .Aliases = {"exit", "q"},
       .Desc = "退出",
       .about = "退出程序（连按两次 Ctrl+C 也可退出）",
       .params = "无",
       .during_turn = true,
       .run = Quit},
      {.Name = "login",
       .Desc = "登录",
       .usage = "[--force]",
       .about = "打开浏览器完成手机号验证登录，Token 写入配置目录的 .env（ZUMIRA_MCP_ORDER_TOKEN）",
       .params = "可选，--force：已登录时也重新登录（例如换一个账号），例：/login --force",
       .needs_login = false,
       .run = Login},
      {.Name = "logout",
       .Desc = "登出并返回登录页",
       .about = "删除本地 .env 中的 ZUMIRA_MCP_ORDER_TOKEN 并返回登录页",
       .params = "无",
       .needs_login = false,
       .run = Logout},
      {.Name = "store",
       .Desc = "查询附近门店，参数：纬度 经度",
       .usage = "<纬度> <经度>",
       .about = "直接查询附近门店（调用点单服务，不经过模型）",
       .params = "纬度 经度，例：/store 31.2304 121.4737",
       .run = Store},
      {.Name = "menu",
       .Desc = "查询门店饮品菜单，参数：deptId [关键词]",
       .usage = "<deptId> [关键词]",
       .about = "直接查询门店饮品菜单（调用点单服务，不经过模型）",
       .params = "门店 deptId 与可选关键词（默认“推荐饮品”），例：/menu 1001 拿铁",
       .run = Menu},
      {.Name = "resume",
       .Desc = "继续已保存的对话，参数：[序号]",
       .usage = "[序号]",
       .about = "列出最近保存的对话（时间、第一句、订单数）；带序号时继续该对话",
       .params = "可选，序号，例：/resume 1",
       .run = Resume},
      {.Name = "pay",
       .Desc = "再次显示本次对话的支付二维码",
       .about = "再次显示本次对话的支付二维码与支付链接（Esc 返回对话）",
       .params = "无",
       .run = Pay},
  };
  return table;
}

const SlashCommand* FindSlashCommand(const SlashLine& line) {
  // "/ foo" parses to an empty word with one argument; without this check it would match the empty
  // alias and open the help.
  if (line.word.empty() && !line.args.empty()) return nullptr;
  for (const auto& cmd : SlashCommands()) {
    // The first match in table order wins, so a name or alias used twice would reach only the
    // earlier command.
    if (cmd.Name == line.word || std::ranges::find(cmd.Aliases, line.word) != cmd.Aliases.end()) return &cmd;
  }
  return nullptr;
}

// The pointer refers to the table and not to the line parsed here, so it outlives this call.
const SlashCommand* FindSlashCommand(std::string_view input) {
  auto line = ParseSlashLine(input);
  return line ? FindSlashCommand(*line) : nullptr;
}

// The query itself is not put in lower case here; the caller must have done it. The empty alias
// matches no query that has text, so help is offered for "h" or "?" but not for every letter.
bool entryMatchesQuery(const SlashCommand& cmd, std::string_view query) {
  if (query.empty()) return true;
  if (base::ToLowerASCII(cmd.Name).starts_with(query)) return true;
  return std::ranges::any_of(cmd.Aliases,
                             [&](const std::string& a) { return base::ToLowerASCII(a).starts_with(query); });
}

std::vector<SlashCommand> slashMatches(std::string_view input) {
  auto line = ParseSlashLine(input);
  if (!line) return {};
  // The parsed text begins with "/", so substr(1) is in range even for "/" alone, which gives an
  // empty query and offers the whole table. "/mo" gives "mo" and offers model and models; "/model
  // " is trimmed first and still offers both.
  std::string query = base::ToLowerASCII(std::string_view(line->text).substr(1));
  std::vector<SlashCommand> out;
  for (const auto& cmd : SlashCommands()) {
    if (entryMatchesQuery(cmd, query)) out.push_back(cmd);
  }
  return out;
}

// "/mo deepseek" completed with model becomes "/model deepseek", and "/mo" becomes "/model " with
// the space ready for an argument. Input that is no slash line is replaced entirely.
std::string applySlashToInput(std::string_view input, const SlashCommand& cmd) {
  std::string head = "/" + cmd.Name + " ";
  auto line = ParseSlashLine(input);
  return line && !line->rest.empty() ? head + line->rest : head;
}

}  // namespace zumira::slash
