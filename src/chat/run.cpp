// Starting the full-screen chat: the terminal test, the screen's construction, the message
// filter, and the program loop with alternate screen and alternate scrolling.
#include <unistd.h>

#include <cstdio>

#include "base/strings.h"
#include "browser/open.h"
#include "chat/palette.h"
#include "chat/screen.h"
#include "platform/child_groups.h"
#include "term/ambiguous_width.h"
#include "term/program.h"

namespace zumira::chat {

namespace {

constexpr int kInputCharLimit = 8000;

void SetUpInput(term::TextInput& ti) {
  ti.prompt = "";
  ti.placeholder = "输入你的要求完成咖啡点单";
  ti.char_limit = kInputCharLimit;
  ti.text_style = palette::Fg(palette::kLightGrey);
  ti.placeholder_style = palette::Fg(palette::kGrey);
  ti.cursor_style = term::Style().Bg(palette::kCursorBg);
  ti.cursor_text_style = palette::Fg(palette::kLightGrey);
  // The terminal's own cursor rests on the caret (where an input method opens its window) and
  // blinks there; the drawn cursor block stays, so an idle screen needs no timer and no frame.
  ti.cursor_mode = term::CursorMode::kStatic;
  // Ctrl+U and Ctrl+D scroll the transcript (the chat's keymap): they are not the input's.
  ti.keys.delete_before_cursor.clear();
  ti.keys.delete_char_forward = {"delete"};
  (void)ti.Focus();
}

void SetUpStyles(chatScreen& s) {
  const auto grey = palette::Fg(palette::kGrey);
  s.titleSt = grey.Bold();
  s.userTag = grey.Bold();
  s.botTag = palette::Fg(palette::kAccent).Bold();
  s.accent = palette::Fg(palette::kAccent);
  s.inputBar = term::Box().Border(term::Border::Normal(), grey).Padding(0, 1);
  s.bgFull = term::Box();
  s.bodyPad = term::Box().Text(palette::Fg(palette::kLightGrey)).Padding(0, 1);
  s.reasoningSt = term::Box().Text(grey.Italic()).Padding(0, 1);
}

// Goes on with the newest saved conversation; files skipped and a missing one are told on the
// error line.
void ResumeLatest(chatScreen& s) {
  auto outcome = s.resumeLatest();
  std::string problems = base::JoinStrings(outcome.problems, "；");
  if (!outcome.resumed && problems.empty()) problems = "没有可继续的对话，已开始新的对话";
  if (!problems.empty()) s.errLine = problems;
}

}  // namespace

std::unique_ptr<chatScreen> newChatScreen(const base::Context& ctx, config::Config* cfg,
                                          const std::string& resolvedCfgPath, const std::string& activeModel,
                                          const std::string& system) {
  auto s = std::make_unique<chatScreen>();
  static_cast<chatModel&>(*s) = session::newChat(ctx, cfg, resolvedCfgPath, activeModel, system);
  s->baseCtx = ctx;
  SetUpInput(s->ti);
  s->vp.mouse_wheel_enabled = true;
  s->vp.mouse_wheel_delta = 3;
  SetUpStyles(*s);
  s->footerCwd = shortCwd();
  s->footerBranch = gitBranch();
  s->updateCheckPending = cfg && !cfg->Updates.DisableUpdateCheck;
  s->openURL = [](const std::string& url) { return browser::Open(url); };
  return s;
}

term::Msg ctrlCFilter(term::Model&, term::Msg msg) {
  if (msg.Is<term::InterruptMsg>()) return ctrlCInterruptMsg{};
  return msg;
}

base::Status Run(const base::Context& ctx, config::Config& cfg, const std::string& resolvedCfgPath, bool resume) {
  if (!isatty(STDIN_FILENO)) {
    return base::Fail(
        "当前环境没有交互式终端（stdin 非 TTY，常见于 IDE 内运行或未分配伪终端）；"
        "终端界面框架会尝试打开 /dev/tty 读取键盘，在这里无法启动；"
        "请在系统终端中直接执行 zumira");
  }
  auto start = session::startOf(cfg);
  if (!start) return base::Fail(start.error());

  // The terminal's own width rule for ambiguous characters, asked before the loop reads input,
  // for everything the screen measures.
  term::WidthOptions widths = term::ProcessWidths();
  term::SetDefaultAmbiguousWide(widths.ambiguous_wide);

  auto [runCtx, stopAll] = base::Context::WithCancel(ctx);
  auto screen = newChatScreen(runCtx, &cfg, resolvedCfgPath, start->activeModel, start->system);
  if (resume) ResumeLatest(*screen);
  term::ProgramOptions opts;
  opts.alt_screen = true;
  // The mouse is reported only while a frame needs a click (the welcome link); otherwise the
  // terminal keeps its own selection and the wheel arrives as arrow keys.
  opts.mouse = term::MouseMode::kOff;
  opts.alt_scroll = true;
  opts.filter = ctrlCFilter;
  opts.width = widths;
  term::Program program(*screen, opts);
  base::Status st = program.Run();
  // Whatever still runs in the background (a turn, a login) ends with the chat, and no stdio
  // server outlives it.
  stopAll();
  platform::KillChildGroups();
  // Left on the normal screen: the conversation's orders and how to come back to it.
  if (std::string summary = screen->exitSummary(); !summary.empty()) {
    std::fputs(("\n" + summary).c_str(), stdout);
    std::fflush(stdout);
  }
  return st;
}

}  // namespace zumira::chat
