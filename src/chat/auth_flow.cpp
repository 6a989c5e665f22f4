// The chat around its login gate: the token check, what the gate's keys do, the login status in
// the header, and the gate's page (header, menu, the login in progress, the error, the key hint).
#include "auth/auth.h"
#include "base/sanitize.h"
#include "chat/palette.h"
#include "chat/screen.h"
#include "chat/welcome.h"
#include "config/mcp_servers.h"
#include "term/layout.h"
#include "term/wrap.h"

namespace zumira::chat {

term::Cmd chatScreen::verifyZumiraTokenCmd() const {
  if (!cfg || !config::HasZumiraOrderMCP(cfg) || !config::ValidateZumiraOrderMCP(cfg)) return {};
  return [ctx = baseCtx, cfg = cfg, dir = configDir(), gen = authCheckGen_]() -> term::Msg {
    zumiraTokenMsg msg;
    msg.gen = gen;
    if (auto st = auth::VerifyZumiraToken(ctx, cfg, dir); !st) msg.err = st.error();
    return msg;
  };
}

void chatScreen::applyTokenMsg(const zumiraTokenMsg& msg) {
  if (msg.gen != authCheckGen_) return;
  if (msg.err) {
    authState = AuthState::kNotLoggedIn;
    gate_.SetError(msg.err->message());
    return;
  }
  authState = AuthState::kLoggedIn;
  gate_.SetError("");
  syncConfigErrLine();
}

term::Cmd chatScreen::handleAuthGateKey(const term::KeyMsg& key) {
  switch (gate_.Update(key, gateStage())) {
    case loginGate::result::kNone: return {};
    case loginGate::result::kQuit: return term::Quit();
    case loginGate::result::kCancelLogin:
      cancelRequest();
      gate_.SetError("已取消登录");
      return {};
    case loginGate::result::kLogin: {
      gate_.SetError("");
      uint64_t gen = beginRequest("等待浏览器登录…");
      return term::Batch({tagged(slash::loginCmd(*this), gen), busyTick()});
    }
  }
  return {};
}

loginGate::stage chatScreen::gateStage() const {
  if (authState == AuthState::kChecking) return loginGate::stage::kChecking;
  return turn_ ? loginGate::stage::kWaiting : loginGate::stage::kChoosing;
}

// A check of the login that a finished login or turn asks for: the answers of earlier checks are
// dropped.
term::Cmd chatScreen::recheckLogin() {
  ++authCheckGen_;
  return verifyZumiraTokenCmd();
}

std::string chatScreen::brandAuthLine() const {
  switch (authState) {
    case AuthState::kChecking: return palette::Fg(palette::kGrey).Render("检查登录状态…");
    case AuthState::kNoLoginNeeded: return palette::Fg(palette::kGrey).Render("无需岚栖登录");
    case AuthState::kLoggedIn: return palette::Fg(palette::kAccent).Render("已登录");
    case AuthState::kNotLoggedIn:
      return palette::Fg(palette::kLightGrey).Render("未登录 ") + palette::Fg(palette::kGrey).Render("请完成授权");
  }
  return "";
}

std::string chatScreen::authGateBodyView() const {
  std::vector<std::string> parts{renderWelcomeTitle(titleSt)};
  const term::Style grey = palette::Fg(palette::kGrey);
  if (authState == AuthState::kChecking) {
    parts.push_back(grey.Render("正在验证登录状态…"));
  } else if (authState == AuthState::kNotLoggedIn) {
    parts.push_back(grey.Render("请登录后继续，或退出应用。"));
    parts.push_back("");
    parts.push_back(gate_.MenuView());
    if (turn_) {
      std::string detail = busyDetail();
      parts.push_back("");
      parts.push_back(accent.Render(detail.empty() ? "处理中…" : base::StripControls(detail)));
    }
    if (!gate_.Error().empty()) {
      parts.push_back("");
      parts.push_back(palette::Fg(palette::kRed).Render(base::StripControls(gate_.Error())));
    }
  }
  return term::JoinVertical(term::kLeft, parts);
}

std::string chatScreen::authFlowView() const {
  const int screen_w = width();
  std::vector<std::string> blocks;
  blocks.push_back(term::Box().Width(screen_w).Render(
      term::JoinVertical(term::kLeft, {headerBrandRow(), "", authGateBodyView(), ""})));
  if (std::string hint = updateHintView(); !hint.empty()) blocks.push_back(hint);
  const std::string keys = palette::Fg(palette::kGrey).Render(fitHint(gate_.Hint(gateStage()), screen_w));
  blocks.push_back(term::Box().Width(screen_w).Render(term::JoinVertical(term::kLeft, {"", keys})));
  // A page taller than the screen (a long error broken into lines) loses rows at the top, as the
  // chat does, so the key hint stays on the last rows.
  std::string page = term::JoinVertical(term::kLeft, blocks);
  const auto lines = term::SplitLines(page);
  if (const int extra = static_cast<int>(lines.size()) - height(); extra > 0) {
    page.erase(0, static_cast<size_t>(lines[static_cast<size_t>(extra)].data() - page.data()));
  }
  return term::Place(screen_w, height(), term::kLeft, term::kTop, page);
}

}  // namespace zumira::chat
