// The login gate: shown instead of the chat while the order-service login is being verified or
// is missing; its menu, keys, the token check and the login status in the header.
#include "auth/auth.h"
#include "base/sanitize.h"
#include "config/mcp_servers.h"
#include "term/layout.h"
#include "chat/screen.h"
#include "chat/palette.h"
#include "chat/welcome.h"

namespace zumira::chat {

namespace {

constexpr const char* kGateRows[] = {"1. 登录授权继续", "2. 退出应用"};

}  // namespace

term::Cmd chatScreen::verifyZumiraTokenCmd() const {
  if (!cfg || !config::HasZumiraOrderMCP(cfg) || !config::ValidateZumiraOrderMCP(cfg)) return {};
  return [ctx = baseCtx, cfg = cfg, dir = configDir(), gen = authCheckGen]() -> term::Msg {
    zumiraTokenMsg msg;
    msg.gen = gen;
    if (auto st = auth::VerifyZumiraToken(ctx, cfg, dir); !st) msg.err = st.error();
    return msg;
  };
}

void chatScreen::applyTokenMsg(const zumiraTokenMsg& msg) {
  if (msg.gen != authCheckGen) return;
  if (msg.err) {
    authState = AuthState::kNotLoggedIn;
    gateErrLine = msg.err->message();
    return;
  }
  authState = AuthState::kLoggedIn;
  gateErrLine.clear();
  syncConfigErrLine();
}

term::Cmd chatScreen::handleAuthGateKey(const term::KeyMsg& key) {
  if (authState == AuthState::kChecking) return {};
  if (turn_) {
    // Esc gives up a login that waits for the browser; the menu comes back.
    if (key.type == term::KeyType::Esc) {
      cancelRequest();
      gateErrLine = "已取消登录";
    }
    return {};
  }
  switch (key.type) {
    case term::KeyType::Enter:
      if (gateSel == 0) {
        gateErrLine.clear();
        uint64_t gen = beginRequest("等待浏览器登录…");
        return term::Batch({tagged(slash::loginCmd(*this), gen), busyTick()});
      }
      return term::Quit();
    case term::KeyType::Esc: return term::Quit();
    case term::KeyType::Down:
      if (gateSel <= 0) ++gateSel;
      return {};
    case term::KeyType::Up:
      if (gateSel > 0) --gateSel;
      return {};
    default: return {};
  }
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

std::string chatScreen::authGateMenuView() const {
  if (authState != AuthState::kNotLoggedIn) return "";
  std::vector<std::string> rows;
  for (int i = 0; i < 2; ++i) {
    if (i == gateSel) {
      rows.push_back(palette::Fg(palette::kAccent).Bold().Render(std::string("❯ ") + kGateRows[i]));
    } else {
      rows.push_back(palette::Fg(palette::kLightGrey).Render(std::string("  ") + kGateRows[i]));
    }
  }
  return term::JoinVertical(term::kLeft, rows);
}

std::string chatScreen::authGateBodyView() const {
  std::vector<std::string> parts{renderWelcomeTitle(titleSt)};
  const term::Style grey = palette::Fg(palette::kGrey);
  if (authState == AuthState::kChecking) {
    parts.push_back(grey.Render("正在验证登录状态…"));
  } else if (authState == AuthState::kNotLoggedIn) {
    parts.push_back(grey.Render("请登录后继续，或退出应用。"));
    parts.push_back("");
    parts.push_back(authGateMenuView());
    if (turn_) {
      std::string detail = busyDetail();
      parts.push_back("");
      parts.push_back(accent.Render(detail.empty() ? "处理中…" : base::StripControls(detail)));
    }
    if (!gateErrLine.empty()) {
      parts.push_back("");
      parts.push_back(palette::Fg(palette::kRed).Render(base::StripControls(gateErrLine)));
    }
  }
  return term::JoinVertical(term::kLeft, parts);
}

std::string chatScreen::authGateFooterLine() const {
  return palette::Fg(palette::kGrey).Render("↑↓ 选择 · Enter 确认 · Esc 退出");
}

std::string chatScreen::authFlowView() const {
  const int W = width();
  std::vector<std::string> blocks;
  blocks.push_back(term::Box().Width(W).Render(
      term::JoinVertical(term::kLeft, {headerBrandRow(), "", authGateBodyView(), ""})));
  if (std::string hint = updateHintView(); !hint.empty()) blocks.push_back(hint);
  blocks.push_back(term::Box().Width(W).Render(term::JoinVertical(term::kLeft, {"", authGateFooterLine()})));
  return term::Place(W, height(), term::kLeft, term::kTop, term::JoinVertical(term::kLeft, blocks));
}

}  // namespace zumira::chat
