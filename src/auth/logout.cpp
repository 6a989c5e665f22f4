/*
 * Fails unless cfg has the order MCP; otherwise returns the status of unsetting its bearer
 * variable.
 */
#include "auth/auth.h"
#include "config/dotenv.h"
#include "config/mcp_servers.h"

namespace zumira::auth {

base::Status Logout(const config::Config* cfg, const std::string& dir) {
  if (!cfg || !config::HasZumiraOrderMCP(cfg)) return base::Fail("未配置岚栖点单 MCP");
  return config::UnsetZumiraBearerEnv(cfg, dir);
}

}  // namespace zumira::auth
