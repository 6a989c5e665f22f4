// The slash dispatcher: what a line beginning with "/" does in the chat and the one-shot run.
#include <ctime>

#include "base/format.h"
#include "base/number_text.h"
#include "base/strings.h"
#include "model/order_direct.h"
#include "render/qr.h"
#include "slash/help.h"
#include "version/version.h"
#include "slash/slash.h"

namespace zumira::slash {
namespace {

slashResult Background(term::Cmd cmd, std::string label) {
  slashResult r;
  r.handled = true;
  r.command = std::move(cmd);
  r.label = std::move(label);
  return r;
}

doneMsg Failed(base::Error err) {
  doneMsg done;
  done.err = std::move(err);
  return done;
}

doneMsg FromCall(const base::Result<std::string>& res) {
  doneMsg done;
  if (res) {
    done.text = *res;
  } else {
    done.err = res.error();
  }
  return done;
}

constexpr size_t kResumeListed = 10;
constexpr size_t kPromptChars = 24;

std::string ConversationLine(size_t n, const model::Conversation& c) {
  std::time_t t = static_cast<std::time_t>(c.updated);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%m-%d %H:%M", &tm);
  std::string line = base::Format("  %d. %s  %s", n, when, model::FirstPrompt(c, kPromptChars));
  if (!c.orders.empty()) line += base::Format("  （订单 %d 个）", c.orders.size());
  return line + "\n";
}

}  // namespace

// /resume lists the newest saved conversations; /resume <序号> goes on with one of them.
slashResult resumeSlash(session::chatModel& m, const std::vector<std::string>& args) {
  model::ConversationList list = model::ListConversations(m.conversationsDir());
  std::string problems;
  for (const auto& p : list.problems) problems += p + "\n";
  if (list.items.size() > kResumeListed) list.items.resize(kResumeListed);
  if (args.empty()) {
    if (list.items.empty()) return slashAnswer(problems + "没有已保存的对话。");
    std::string text = problems + "最近的对话：\n";
    for (size_t i = 0; i < list.items.size(); ++i) text += ConversationLine(i + 1, list.items[i]);
    return slashAnswer(text + "用 /resume <序号> 继续其中一个对话。");
  }
  auto n = args.size() == 1 ? base::ParseIntText(args[0]) : base::Result<int64_t>(base::Fail("usage"));
  if (!n || *n < 1 || static_cast<size_t>(*n) > list.items.size()) {
    return slashAnswer("用法：/resume [序号]，序号见 /resume 列出的对话。");
  }
  m.resumeConversation(list.items[static_cast<size_t>(*n) - 1]);
  slashResult r;
  r.handled = true;
  r.cleared = true;  // the transcript is the resumed conversation's
  return r;
}

// A direct call to the order service in the background. It works on a copy of the configuration,
// so a call that outlives its request (cancelled with Esc) never reads one the chat changes.
slashResult orderServiceQuery(session::chatModel& m, 
    std::function<base::Result<std::string>(const base::Context&, const config::Config&)> call, std::string label) {
  std::optional<config::Config> copy;
  if (m.cfg) copy = *m.cfg;
  return Background(
      [ctx = m.runCtx, copy = std::move(copy), call = std::move(call)]() -> term::Msg {
        if (!copy) return Failed(base::Error("配置未加载"));
        return FromCall(call(ctx, *copy));
      },
      std::move(label));
}

slashResult handleSlash(session::chatModel& m, std::string_view input) {
  std::string t = base::Trim(input);
  if (t.empty() || t[0] != '/') return {};
  if (t == "/") return slashAnswer(SlashHelpText());

  std::vector<std::string> words = base::Fields(t);
  std::string word = base::ToLower(std::string_view(words[0]).substr(1));
  std::vector<std::string> args(words.begin() + 1, words.end());

  if (word == "?" || word == "h" || word == "help") return slashAnswer(SlashHelpText());
  if (word == "q" || word == "quit" || word == "exit") {
    slashResult r;
    r.handled = true;
    r.quit = true;
    return r;
  }
  if (word == "v" || word == "version") return slashAnswer(base::Format("zumira %s", version::VersionText()));
  if (word == "cfg" || word == "config") return slashAnswer("配置文件：" + m.resolvedCfgPath);
  if (word == "cls" || word == "clear") {
    m.history.clear();
    m.orderReg.Clear();
    m.historyNoticeShown = false;
    m.conversationId.clear();
    slashResult r = slashAnswer("已清空对话。");
    r.cleared = true;
    return r;
  }
  if (word == "resume") return resumeSlash(m, args);
  if (word == "model") {
    auto res = switchModel(m, base::JoinStrings(args, " "));
    return slashAnswer(res ? *res : res.error().message());
  }
  if (word == "models") return handleModelsSlash(m, args);
  if (word == "store") {
    auto parsed = model::ParseStoreSlashArgs(t);
    if (!parsed) return slashAnswer(parsed.error().message());
    return orderServiceQuery(m, 
        [where = *parsed](const base::Context& ctx, const config::Config& c) {
          return model::CallNearbyStoreMCP(ctx, c, where.lat, where.lng);
        },
        "查询附近门店…");
  }
  if (word == "menu") {
    auto parsed = model::ParseMenuSlashArgs(t);
    if (!parsed) return slashAnswer(parsed.error().message());
    return orderServiceQuery(m, 
        [q = *parsed](const base::Context& ctx, const config::Config& c) {
          return model::CallSearchProductMCP(ctx, c, q.dept_id, q.query);
        },
        "查询饮品菜单…");
  }
  if (word == "pay") {
    for (auto it = m.history.rbegin(); it != m.history.rend(); ++it) {
      if (auto b = render::findPayBlock(it->Content); b && !b->drawing.empty() && it->Role != "user") {
        slashResult r;
        r.handled = true;
        r.showPay = true;
        return r;
      }
    }
    return slashAnswer("当前对话还没有支付二维码。");
  }
  if (word == "login") return loginSlash(m, args);
  if (word == "logout") return Background(logoutCmd(m), "正在退出登录…");
  return slashAnswer(base::Format("未知指令 /%s。输入 /help 查看列表。", word));
}

}  // namespace zumira::slash
