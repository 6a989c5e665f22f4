// The slash dispatcher: what a line beginning with "/" does in the chat and the one-shot run.
#include "base/format.h"
#include "slash/commands.h"
#include "slash/slash.h"

namespace zumira::slash {
namespace {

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
  return slashBackground(
      [ctx = m.runCtx, copy = std::move(copy), call = std::move(call)]() -> term::Msg {
        if (!copy) return Failed(base::Error("配置未加载"));
        return FromCall(call(ctx, *copy));
      },
      std::move(label));
}

slashResult handleSlash(session::chatModel& m, std::string_view input) {
  auto line = ParseSlashLine(input);
  if (!line) return {};
  if (const SlashCommand* cmd = FindSlashCommand(*line)) return cmd->run(m, *line);
  return slashAnswer(base::Format("未知指令 /%s。输入 /help 查看列表。", line->word));
}

}  // namespace zumira::slash
