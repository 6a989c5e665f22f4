// `zumira mcp list`: the tools of every MCP server in effect, the order service first. Failures
// of single servers go to standard error and never fail the command.
#include <ostream>

#include "base/format.h"
#include "base/sanitize.h"
#include "cli/commands.h"
#include "config/config.h"
#include "config/mcp_servers.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"

namespace zumira::cli {
namespace {

base::Status McpList(command::Command& cmd, const std::vector<std::string>&) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  if (auto st = config::ValidateZumiraOrderMCP(&*cfg); !st) cmd.Err() << st.error().message() << "\n";
  for (const auto& srv : config::EffectiveMCPServers(&*cfg)) {
    auto tools = mcpbridge::ListTools(cmd.Context(), srv);
    if (!tools) {
      base::Error err = tools.error();
      if (base::Is(err, mcpbridge::ErrOrderTokenInvalid())) err = mcpbridge::TokenInvalidError(err);
      cmd.Err() << base::StripControls(base::Format("[%s] %v", srv.Name, err)) << "\n";
      continue;
    }
    for (const auto& tool : *tools) {
      cmd.Out() << base::StripControls(srv.Name + "\t" + tool.Name + "\t" + tool.Description) << "\n";
    }
  }
  cmd.Out().flush();
  return base::Ok();
}

}  // namespace

void AddMcpCommand(command::Command& root) {
  auto& mcp = root.AddCommand("mcp", "MCP 连接与探测（stdio、远端 HTTP / SSE）");
  mcp.AddCommand("list", "列出各 MCP 服务端的工具（stdio / 远端 HTTP）").SetAction(McpList);
}

}  // namespace zumira::cli
