/*
 * Builds the chat's starting state and derives from the configuration what a request and the
 * screen need: the request's own configuration, the system text, the error line and the login
 * state. A null configuration is allowed: requests then fail with an error, while the error line
 * stays empty and no login is asked for.
 */
#include "tui/chat_state.h"

#include "base/strings.h"
#include "config/mcp_servers.h"
#include "platform/paths.h"
#include "skills/skills.h"
#include "tui/prompt.h"

namespace zumira::tui {

chatModel newChat(const base::Context& ctx, config::Config* cfg, const std::string& resolvedCfgPath,
                  const std::string& activeModel, const std::string& system) {
  chatModel m;
  m.runCtx = ctx;
  m.cfg = cfg;
  m.resolvedCfgPath = resolvedCfgPath;
  m.system = system;
  m.activeModel = activeModel;
  // This and initAuthState read m.cfg, so they come after it is set.
  m.syncConfigErrLine();
  m.initAuthState();
  return m;
}

std::string chatModel::configDir() const { return platform::Dir(resolvedCfgPath); }

base::Result<config::Config> chatModel::chatConfig() {
  if (!cfg) return base::Fail("配置未加载");
  // The tui:: is needed: inside the class the plain name finds this member.
  return tui::chatConfig(*cfg, activeModel);
}

base::Status chatModel::rebuildSystem() {
  auto req = chatConfig();
  if (!req) return base::Fail(req.error());
  auto text = skills::BuildSystemAugment(*req);
  if (!text) return base::Fail(text.error());
  // Assigned only after both steps succeeded, so a failed rebuild keeps the previous system text.
  system = std::move(*text);
  return base::Ok();
}

void chatModel::syncConfigErrLine() {
  errLine.clear();
  if (!cfg) return;
  std::vector<std::string> lines;
  if (auto st = config::ValidateZumiraOrderMCP(cfg); !st) lines.push_back(st.error().message());
  if (auto st = config::ValidateModelHint(cfg); !st) lines.push_back(st.error().message());
  errLine = base::JoinStrings(lines, "\n");
}

void chatModel::initAuthState() {
  if (!cfg || !config::HasZumiraOrderMCP(cfg)) {
    authState = AuthState::kNoLoginNeeded;
    return;
  }
  // Passing validation gives kChecking, not kLoggedIn, as the token is not yet verified.
  authState = config::ValidateZumiraOrderMCP(cfg) ? AuthState::kChecking : AuthState::kNotLoggedIn;
}

}  // namespace zumira::tui
