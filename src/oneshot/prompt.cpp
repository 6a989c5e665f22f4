/*
 * Carries one prompt from the command line to its answer. RunPrompt offers the text to the slash
 * commands first, and only text they leave unhandled passes the login check and goes to the model.
 * While the model works, ReasoningPrinter turns its callbacks into lines on standard error. The
 * finished reply alone goes to standard output, laid out for a terminal or stripped of escapes.
 */
#include "oneshot/prompt.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "base/sanitize.h"
#include "base/strings.h"
#include "model/chat.h"
#include "oneshot/prompt_slash.h"
#include "render/render.h"
#include "session/chat_model.h"
#include "slash/line.h"
#include "term/width.h"

namespace zumira::oneshot {
namespace {

// Bounds the continuation check: at most this many bytes are kept and compared, however long the
// reasoning grows.
constexpr size_t kTailKeep = 64;

void Write(std::FILE* f, std::string_view s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
}

std::string_view TrimLeftView(std::string_view s) {
  std::string_view t = base::TrimView(s);
  if (t.empty()) return t;
  // The pointer difference is the count of leading blanks, so only those are dropped. Trailing
  // blanks must stay, because the next call may continue after them and shown_ counts them.
  return s.substr(static_cast<size_t>(t.data() - s.data()));
}

}  // namespace

void promptProgress(std::string_view text) {
  if (base::IsBlank(text)) return;
  Write(stderr, base::StripControls(text));
  Write(stderr, "\n");
  std::fflush(stderr);
}

// After "ab" was written, shown_ is 2 and tail_ is "ab"; a call with "abcd" then matches and
// writes just "cd". A call with "xy" does not match, so it closes the line and starts a new
// section from offset 0.
void ReasoningPrinter::operator()(std::string_view whole) {
  std::string_view text = TrimLeftView(whole);
  if (base::IsBlank(text)) return;
  // A continuation repeats what was shown; anything else is a new request's reasoning.
  bool continues = in_section_ && text.size() >= shown_ && text.substr(shown_ - tail_.size(), tail_.size()) == tail_;
  if (!continues) {
    EndLine();
    Write(out_, "--- 推理 ---\n");
    in_section_ = true;
    shown_ = 0;
    tail_.clear();
  }
  // Sanitised piece by piece: a sequence cut between two pieces loses its introducer, so what is
  // left of it prints as plain text.
  std::string_view fresh = text.substr(shown_);
  Write(out_, base::StripControls(fresh));
  shown_ = text.size();
  tail_ = std::string(text.substr(shown_ - std::min(shown_, kTailKeep)));
  line_open_ = !text.ends_with('\n');
  std::fflush(out_);
}

void ReasoningPrinter::Progress(std::string_view text) {
  if (base::IsBlank(text)) return;
  EndLine();
  // Makes the next reasoning fail the continuation check, so it gets a header even if its text
  // repeats the earlier one.
  in_section_ = false;
  Write(out_, text);
  Write(out_, "\n");
  std::fflush(out_);
}

void ReasoningPrinter::EndLine() {
  if (line_open_) Write(out_, "\n");
  line_open_ = false;
}

void ReasoningPrinter::Finish() {
  EndLine();
  std::fflush(out_);
}

render::DisplayWidth promptOutputWidth() {
  winsize ws{};
  // A terminal may report 0 columns, which counts as no usable size.
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 1) {
    return {ws.ws_col, render::TableFit::kFitWidth};
  }
  return {120, render::TableFit::kNatural};
}

std::string promptOutputText(std::string text) {
  if (::isatty(STDOUT_FILENO)) return text;
  return term::StripEscapes(text);
}

base::Status RunPrompt(const base::Context& ctx, config::Config& cfg, const std::string& resolved_cfg_path,
                       const std::string& prompt, bool resume) {
  std::string text = base::Trim(prompt);
  if (text.empty()) return base::Fail("prompt 不能为空");
  text = slash::BareHelpAsSlash(text);
  auto start = session::startOf(cfg);
  if (!start) return base::Fail(start.error());

  session::chatModel chat = session::newChat(ctx, &cfg, resolved_cfg_path, start->activeModel, start->system);
  // /login without a browser prints the address and keeps waiting, as `zumira login` does.
  chat.onManualLogin = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  auto slash = runPromptSlash(chat, text);
  if (!slash) return base::Fail(slash.error());
  // True means the command was fully dealt with, so nothing is sent to the model.
  if (*slash) return base::Ok();

  if (auto st = ensurePromptAuthForMCP(chat); !st) return st;
  auto req_cfg = chat.chatConfig();
  if (!req_cfg) return base::Fail(req_cfg.error());
  if (resume) {
    // Files skipped are told on standard error.
    auto outcome = chat.resumeLatest();
    for (const auto& p : outcome.problems) promptProgress(p);
  }
  ReasoningPrinter promptReasoning(stderr);
  // Added before the request, since the history passed to Complete has to contain the prompt.
  chat.history.push_back(model::Msg{"user", text, ""});
  auto reply = model::Complete(
      ctx, *req_cfg, chat.system, chat.history, [&](std::string_view p) { promptReasoning.Progress(p); },
      [&](std::string_view r) { promptReasoning(r); }, resume ? &chat.orderReg : nullptr);
  // Closes an open reasoning line before an error or the answer follows.
  promptReasoning.Finish();
  if (!reply) {
    // The orders a failed turn made are kept with the conversation.
    if (resume && !chat.orderReg.orders().empty()) {
      // Takes back the prompt pushed above, which got no reply, before saving.
      chat.history.pop_back();
      (void)chat.saveConversation();
    }
    return base::Fail(reply.error());
  }
  if (resume) {
    chat.history.push_back(*reply);
    // A failed save is only reported: the answer is still printed and the run still succeeds.
    if (auto st = chat.saveConversation(); !st) promptProgress("保存对话失败: " + st.error().message());
  }
  Write(stdout, promptOutputText(render::formatDisplayContent(reply->Content, promptOutputWidth())));
  Write(stdout, "\n");
  std::fflush(stdout);
  return base::Ok();
}

}  // namespace zumira::oneshot
