// Login and logout as background commands of the chat, and /login, which asks before replacing a
// login that works.
#include "auth/auth.h"
#include "slash/slash.h"

namespace zumira::slash {
namespace {

// Used both for the immediate answer and for the background check, so the user reads the same text
// either way.
constexpr const char* kAlreadyLoggedIn =
    "当前已登录岚栖点单，Token 有效，未重新登录。如需重新登录（例如换一个账号），请输入 /login --force";

// Runs inside a background command and turns the login's status into a message holding either an
// error or a text.
doneMsg runLogin(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                 const std::function<void(const std::string&)>& manual) {
  doneMsg done;
  // An empty std::function throws when called, so the variant with a callback is chosen only when
  // the chat has set one.
  base::Status st =
      manual ? auth::Login(ctx, cfg, dir, [&](const auth::ManualLogin& m) { manual(auth::manualLoginText(m)); })
             : auth::Login(ctx, cfg, dir);
  if (!st) {
    done.err = st.error();
  } else {
    done.text = "登录成功";
  }
  return done;
}

}  // namespace

// Captures the needed fields and not the model, since the command runs later. The configuration is
// captured as a pointer, so it must outlive the command.
term::Cmd loginCmd(const session::chatModel& m) {
  return [ctx = m.runCtx, cfg = m.cfg, dir = m.configDir(), manual = m.onManualLogin]() -> term::Msg {
    return runLogin(ctx, cfg, dir, manual);
  };
}

slashResult loginSlash(session::chatModel& m, const std::vector<std::string>& args) {
  // Force counts only as the sole argument; "--force x" gets the usage line.
  bool force = args.size() == 1 && (args[0] == "--force" || args[0] == "-f");
  if (!args.empty() && !force) return slashAnswer("用法：/login [--force]");
  slashResult r = slashAnswer("");
  r.label = "等待浏览器登录…";
  if (force) {
    r.command = loginCmd(m);
    return r;
  }
  // Tested after force, so a known login never blocks a forced one.
  if (m.authState == AuthState::kLoggedIn) return slashAnswer(kAlreadyLoggedIn);
  // Not known yet (the one-shot run): the order service is asked first.
  r.command = [ctx = m.runCtx, cfg = m.cfg, dir = m.configDir(), manual = m.onManualLogin]() -> term::Msg {
    // Asked inside the command, so waiting for the reply happens in the background and not while
    // the typed line is handled.
    if (auth::HasWorkingLogin(ctx, cfg, dir)) {
      doneMsg done;
      done.text = kAlreadyLoggedIn;
      return done;
    }
    return runLogin(ctx, cfg, dir, manual);
  };
  return r;
}

// afterLogout is set only on success; a failed logout carries its error alone.
term::Cmd logoutCmd(const session::chatModel& m) {
  return [cfg = m.cfg, dir = m.configDir()]() -> term::Msg {
    doneMsg done;
    if (auto st = auth::Logout(cfg, dir); !st) {
      done.err = st.error();
    } else {
      done.text = "已退出登录";
      done.afterLogout = true;
    }
    return done;
  };
}

}  // namespace zumira::slash
