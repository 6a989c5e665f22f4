/*
 * Runs a slash command from start to end on the calling thread. The dispatcher's result decides
 * the path: unhandled text goes back to the caller, quit ends silently, plain text is printed at
 * once. A background command passes the login check if it needs one, then runDoneCmd executes it
 * and ServiceAnswer may reshape its text. Failures travel up as errors and are not printed here.
 */
#include "oneshot/prompt_slash.h"

#include <cstdio>

#include "auth/auth.h"
#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "mcpbridge/errors.h"
#include "oneshot/prompt.h"
#include "render/reasoning.h"
#include "render/render.h"
#include "render/service_view.h"
#include "slash/commands.h"
#include "slash/slash.h"
#include "term/width.h"

namespace zumira::oneshot {
namespace {

void PrintLine(const std::string& text) {
  std::string shown = promptOutputText(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The answer of /store and /menu: on a terminal drawn for people (a failure ends the run with its
// message); elsewhere as it came.
base::Result<std::string> ServiceAnswer(const slash::SlashCommand* cmd, std::string answer) {
  render::DisplayWidth width = promptOutputWidth();
  bool service = cmd && (cmd->Name == "store" || cmd->Name == "menu");
  // kFitWidth is what promptOutputWidth returns for a usable terminal, so it doubles as the
  // terminal test here.
  if (!service || width.tables != render::TableFit::kFitWidth) return answer;
  // Checked before drawing, so a failure answer becomes the run's error. An answer that cannot be
  // drawn falls through and is returned unchanged.
  if (auto failure = render::serviceAnswerFailure(answer)) return base::Fail(*failure);
  if (auto shown = render::formatServiceAnswer(answer, width.columns)) return *shown;
  return answer;
}

}  // namespace

bool promptSlashNeedsAuth(std::string_view text) {
  auto line = slash::ParseSlashLine(text);
  if (!line) return false;
  const slash::SlashCommand* cmd = slash::FindSlashCommand(*line);
  return !cmd || cmd->needs_login;
}

base::Status ensurePromptAuthForMCP(session::chatModel& m) {
  m.initAuthState();
  // Only kChecking costs a verification; success is stored in authState. A rejected token gets a
  // hint to log in, while other errors pass through unchanged.
  if (m.authState == session::AuthState::kChecking) {
    auto st = auth::VerifyZumiraToken(m.runCtx, m.cfg, m.configDir());
    if (st) {
      m.authState = session::AuthState::kLoggedIn;
      return base::Ok();
    }
    if (base::Is(st.error(), mcpbridge::ErrOrderTokenInvalid())) {
      return base::Fail(mcpbridge::TokenInvalidError(base::MakeError("请先执行 zumira login: %w", st.error())));
    }
    return st;
  }
  if (m.authState == session::AuthState::kNotLoggedIn) return base::Fail("未登录，请先执行 zumira login");
  return base::Ok();
}

base::Result<std::string> runDoneCmd(const term::Cmd& cmd) {
  if (!cmd) return std::string();
  term::Msg msg = cmd();
  const session::doneMsg* done = msg.As<session::doneMsg>();
  // An empty command or another kind of message yields "", for which runPromptSlash prints
  // nothing.
  if (!done) return std::string();
  if (done->err) return base::Fail(*done->err);
  // Service answers and model text: sanitised here, before the reply's own styling is added.
  std::string out = render::reasoningBlock(done->assistant.ReasoningContent);
  // The plain text is used only when the message carries neither reasoning nor content.
  if (done->assistant.Content.empty() && out.empty()) return base::StripControls(done->text);
  if (!done->assistant.Content.empty())
    out += render::formatDisplayContent(done->assistant.Content, promptOutputWidth());
  return out;
}

base::Result<bool> runPromptSlash(session::chatModel& m, std::string_view text) {
  slash::slashResult r = slash::handleSlash(m, text);
  if (!r.handled) return false;
  if (r.quit) return true;
  if (r.command) {
    // The check must come before runDoneCmd, because that call does the command's work.
    if (promptSlashNeedsAuth(text)) {
      if (auto st = ensurePromptAuthForMCP(m); !st) return base::Fail(st.error());
    }
    auto done = runDoneCmd(r.command);
    if (!done) return base::Fail(done.error());
    auto out = ServiceAnswer(slash::FindSlashCommand(text), std::move(*done));
    if (!out) return base::Fail(out.error());
    if (!out->empty()) PrintLine(*out);
    return true;
  }
  if (!r.text.empty()) PrintLine(r.text);
  return true;
}

}  // namespace zumira::oneshot
