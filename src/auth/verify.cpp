/*
 * Checks the order login by using it: opens a tool session to the configured order server and
 * lists its tools. HasWorkingLogin runs that check under its own time limit and reduces the
 * outcome to a bool. Both reload the bearer variable before any connection is made.
 */
#include "auth/auth.h"
#include "base/format.h"
#include "config/dotenv.h"
#include "config/mcp_servers.h"
#include "env/vars.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"

namespace zumira::auth {
namespace {

base::Error sessionFailure(const std::string& label, const base::Error& err) {
  // The label is added with %w, so Is and As still find the cause beneath it.
  base::Error wrapped = base::MakeError("%s: %w", label, err);
  if (base::Is(err, mcpbridge::ErrOrderTokenInvalid())) return mcpbridge::TokenInvalidError(wrapped);
  return wrapped;
}

}  // namespace

base::Status VerifyZumiraToken(const base::Context& ctx, const config::Config* cfg, const std::string& dir) {
  // Nothing configured counts as success here, whereas HasWorkingLogin answers false for the same
  // config.
  if (!cfg || !config::HasZumiraOrderMCP(cfg)) return base::Ok();
  if (auto st = config::ValidateZumiraOrderMCP(cfg); !st) return st;
  config::ReloadZumiraBearerEnv(cfg, dir);
  for (const auto& srv : config::EffectiveMCPServers(cfg)) {
    if (!env::MatchZumiraOrderMCP(srv.URL)) continue;
    std::string label = config::ZumiraOrderMCPLabel(srv);
    auto sess = mcpbridge::OpenToolSession(ctx, srv);
    if (!sess) return base::Fail(sessionFailure(label, sess.error()));
    auto tools = sess->ListTools(ctx);
    (void)sess->Close();
    if (!tools) return base::Fail(sessionFailure(label, tools.error()));
    // The first matching server decides; later ones are not tried.
    return base::Ok();
  }
  return base::Ok();
}

bool HasWorkingLogin(const base::Context& ctx, const config::Config* cfg, const std::string& dir) {
  if (!cfg || !config::HasZumiraOrderMCP(cfg)) return false;
  config::ReloadZumiraBearerEnv(cfg, dir);
  if (!config::ValidateZumiraOrderMCP(cfg)) return false;
  // The limit derives from ctx, so an earlier deadline of the caller still applies.
  auto [limited, cancel] = base::Context::WithTimeout(ctx, kWorkingLoginCheck);
  bool ok = static_cast<bool>(VerifyZumiraToken(limited, cfg, dir));
  cancel();
  return ok;
}

}  // namespace zumira::auth
