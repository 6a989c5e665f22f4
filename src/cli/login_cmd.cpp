// `zumira login` and `zumira logout`: the order service's token in the configuration directory's
// .env. Only the variable's name and the file's path are printed, never the token.
#include <ostream>

#include "auth/auth.h"
#include "auth/login.h"
#include "base/format.h"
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

base::Status LoginAction(Command& cmd, const Args&) {
  auto store = loadTokenStore(cmd);
  if (!store) return base::Fail(store.error());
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
  root.AddCommand("login", "浏览器登录并写入岚栖 MCP Token").SetAction(LoginAction);
}

void AddLogoutCommand(command::Command& root) {
  root.AddCommand("logout", "清除本地岚栖 MCP Token").SetAction(LogoutAction);
}

}  // namespace zumira::cli
