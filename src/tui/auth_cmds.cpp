// Login and logout as background commands of the chat.
#include "auth/auth.h"
#include "tui/chat_state.h"

namespace zumira::tui {

term::Cmd chatModel::loginCmd() const {
  // Captures copies and not the chatModel itself, but cfg is a pointer, so the configuration must
  // outlive the running command.
  return [ctx = runCtx, cfg = cfg, dir = configDir(), manual = onManualLogin]() -> term::Msg {
    doneMsg done;
    base::Status st = manual ? auth::Login(ctx, cfg, dir, [&](const auth::ManualLogin& m) { manual(auth::manualLoginText(m)); })
                             : auth::Login(ctx, cfg, dir);
    if (!st) {
      done.err = st.error();
    } else {
      done.text = "登录成功";
    }
    return done;
  };
}

// No context is captured here, unlike in loginCmd, so cancelling runCtx does not reach the logout.
term::Cmd chatModel::logoutCmd() const {
  return [cfg = cfg, dir = configDir()]() -> term::Msg {
    doneMsg done;
    if (auto st = auth::Logout(cfg, dir); !st) {
      done.err = st.error();
    } else {
      done.text = "已退出登录";
      // Set on success alone; a failed logout delivers just its error.
      done.afterLogout = true;
    }
    return done;
  };
}

}  // namespace zumira::tui
