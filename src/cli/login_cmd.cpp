// `zumira login` and `zumira logout`: the order service's token in the configuration directory's
// .env. Only the variable's name and the file's path are printed, never the token.
#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "auth/auth.h"
#include "auth/login.h"
#include "base/format.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "platform/paths.h"

namespace zumira::cli {
namespace {

using command::Command;
using Args = std::vector<std::string>;

struct TokenStore {
  config::Config cfg;
  std::string dir;       // the configuration directory
  std::string env_name;  // the token variable
};

base::Result<TokenStore> loadTokenStore(const Command& cmd) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  std::string env_name = config::ZumiraOrderBearerEnv(&*cfg);
  return TokenStore{std::move(*cfg), platform::Dir(*path), std::move(env_name)};
}

// Asks on the terminal whether to replace a login that works; false without a terminal to ask on.
bool confirmNewLogin(Command& cmd) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) return false;
  cmd.Err() << "当前已登录岚栖点单，Token 有效。是否重新登录？[y/N] ";
  cmd.Err().flush();
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return false;
  std::string answer = base::ToLowerASCII(base::Trim(line));
  return answer == "y" || answer == "yes" || answer == "是";
}

base::Status LoginAction(Command& cmd, const Args&) {
  auto store = loadTokenStore(cmd);
  if (!store) return base::Fail(store.error());
  auto force = cmd.GetBool("force");
  if (!force) return base::Fail(force.error());
  // A login that works is only replaced when asked for: on a terminal the user is asked; a run
  // without one (a script) keeps it and succeeds, since what it wants, a working login, holds.
  if (!*force && auth::HasWorkingLogin(cmd.Context(), &store->cfg, store->dir) && !confirmNewLogin(cmd)) {
    cmd.Out() << "当前已登录岚栖点单，Token 有效，未重新登录。如需重新登录，请执行 zumira login --force\n";
    cmd.Out().flush();
    return base::Ok();
  }
  // Without a browser here the address is printed and the wait goes on, so the user can open it
  // elsewhere (through a port forward) or end the wait with Ctrl+C.
  auto manual = [&cmd](const auth::ManualLogin& m) {
    cmd.Err() << auth::manualLoginText(m);
    cmd.Err().flush();
  };
  if (auto st = auth::Login(cmd.Context(), &store->cfg, store->dir, manual); !st) return st;
  cmd.Out() << base::Format("登录成功，已写入 %s（%s）\n", store->env_name, config::DotEnvPath(store->dir));
  cmd.Out().flush();
  return base::Ok();
}

base::Status LogoutAction(Command& cmd, const Args&) {
  auto store = loadTokenStore(cmd);
  if (!store) return base::Fail(store.error());
  if (auto st = auth::Logout(&store->cfg, store->dir); !st) return st;
  cmd.Out() << base::Format("已退出登录，已从 %s 清除 %s\n", config::DotEnvPath(store->dir), store->env_name);
  cmd.Out().flush();
  return base::Ok();
}

}  // namespace

void AddLoginCommand(command::Command& root) {
  auto& login = root.AddCommand("login", "浏览器登录并写入岚栖 MCP Token");
  login.Options().Bool("force", false, "已登录时也重新登录，不再询问");
  login.SetAction(LoginAction);
}

void AddLogoutCommand(command::Command& root) {
  root.AddCommand("logout", "清除本地岚栖 MCP Token").SetAction(LogoutAction);
}

}  // namespace zumira::cli
