/*
 * Maps keys to requests for the owner and draws a two-row menu. The caller passes the login stage
 * with each key and each hint, and one binding table answers both, so what the hint says and what
 * the keys do cannot drift apart. The selection and the error text are the state kept between
 * calls.
 */
#include "chat/login_gate.h"

#include <vector>

#include "chat/palette.h"
#include "term/layout.h"

namespace zumira::chat {

namespace {

constexpr const char* kGateRows[] = {"1. 登录授权继续", "2. 退出应用"};
// Has to equal the number of kGateRows entries: it bounds the selection and the loop that indexes
// them.
constexpr int kRowCount = 2;

}  // namespace

const keyMap<loginGate::action, loginGate::stage>& loginGate::Keys() {
  using S = stage;
  static const keyMap<action, stage> keys({
      {{"up"}, action::kUp, "↑↓", "选择", {S::kChoosing}},
      {{"down"}, action::kDown, "", "", {S::kChoosing}},
      {{"enter"}, action::kEnter, "Enter", "确认", {S::kChoosing}},
      {{"esc"}, action::kQuit, "Esc", "退出", {S::kChoosing}},
      {{"esc"}, action::kCancelLogin, "Esc", "取消登录", {S::kWaiting}},
  });
  return keys;
}

loginGate::result loginGate::Update(const term::KeyMsg& key, stage at) {
  auto a = Keys().Match(key, at);
  if (!a) return result::kNone;
  switch (*a) {
    case action::kUp: sel_ = std::max(sel_ - 1, 0); return result::kNone;
    // Stops at the end instead of wrapping: from row 1, min(1 + 1, 1) stays 1.
    case action::kDown: sel_ = std::min(sel_ + 1, kRowCount - 1); return result::kNone;
    // Tied to the order of kGateRows: row 0 is the login.
    case action::kEnter: return sel_ == 0 ? result::kLogin : result::kQuit;
    case action::kQuit: return result::kQuit;
    case action::kCancelLogin: return result::kCancelLogin;
  }
  return result::kNone;
}

void loginGate::Reset() {
  sel_ = 0;
  err_.clear();
}

std::string loginGate::MenuView() const {
  std::vector<std::string> rows;
  for (int i = 0; i < kRowCount; ++i) {
    if (i == sel_) {
      rows.push_back(palette::Fg(palette::kAccent).Bold().Render(std::string("❯ ") + kGateRows[i]));
    } else {
      rows.push_back(palette::Fg(palette::kLightGrey).Render(std::string("  ") + kGateRows[i]));
    }
  }
  return term::JoinVertical(term::kLeft, rows);
}

std::string loginGate::Hint(stage at) const { return Keys().Hint(at); }

}  // namespace zumira::chat
