// The slash dispatcher: what a line beginning with "/" does in the chat and the one-shot run.
#include "base/format.h"
#include "base/strings.h"
#include "model/order_direct.h"
#include "render/qr.h"
#include "slash/help.h"
#include "slash/slash.h"
#include "version/version.h"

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

}  // namespace

// A direct call to the order service in the background. It works on a copy of the configuration,
// so a call that outlives its request (cancelled with Esc) never reads one the chat changes.
slashResult orderServiceQuery(
    session::chatModel& m, std::function<base::Result<std::string>(const base::Context&, const config::Config&)> call,
    std::string label) {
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
    return orderServiceQuery(
        m,
        [where = *parsed](const base::Context& ctx, const config::Config& c) {
          return model::CallNearbyStoreMCP(ctx, c, where.lat, where.lng);
        },
        "查询附近门店…");
  }
  if (word == "menu") {
    auto parsed = model::ParseMenuSlashArgs(t);
    if (!parsed) return slashAnswer(parsed.error().message());
    return orderServiceQuery(
        m,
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
