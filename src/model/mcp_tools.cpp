/*
 * Opens a session per configured MCP server and gathers their tools into definitions for the model
 * and routes for calling them back. A server that fails adds an error and the loop goes on, so the
 * result can hold both tools and an error. ensureZumiraOrderToolsLoaded then takes those routes,
 * sessions and that error to decide whether the order service can be reached.
 */
#include "model/mcp_tools.h"

#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "env/vars.h"
#include "mcpbridge/errors.h"
#include "model/tool_names.h"

namespace zumira::model {
namespace {

std::string ServerLabel(const config::MCPServerCfg& srv) {
  std::string label = base::Trim(srv.Name);
  if (label.empty()) label = base::Trim(srv.URL);
  return label.empty() ? "mcp" : label;
}

}  // namespace

collectedTools collectMCPTools(const base::Context& ctx, const config::Config& cfg, const ProgressFunc& progress) {
  collectedTools out;
  std::vector<base::Error> failures;
  auto servers = config::EffectiveMCPServers(&cfg);
  out.servers = servers.size();
  for (const auto& srv : servers) {
    std::string label = ServerLabel(srv);
    if (progress) progress("MCP 连接中…");
    auto session = mcpbridge::OpenToolSession(ctx, srv);
    if (!session) {
      failures.push_back(base::MakeError("%s: %w", label, session.error()));
      continue;
    }
    if (progress) progress("MCP 列举工具中…");
    auto tools = session->ListTools(ctx);
    if (!tools) {
      (void)session->Close();
      failures.push_back(base::MakeError("%s (tools/list): %w", label, tools.error()));
      continue;
    }
    // A server without tools counts as failed, so each session kept has at least one route.
    if (tools->empty()) {
      (void)session->Close();
      failures.push_back(base::MakeError("%s: 工具列表为空", label));
      continue;
    }
    // The index this session gets from the push_back after the loop. It counts kept sessions, not
    // servers: if the first of three servers fails, the second gets 0 and the third 1.
    size_t pos = out.sessions.size();
    for (auto& t : *tools) {
      std::string name = exportToolName(pos, srv.Name, t.Name);
      // Both names are needed afterwards, so they are copied here, before name is moved into the
      // definition.
      out.routes[name] = toolRoute{pos, t.Name};
      chatToolDef& def = out.defs.emplace_back();
      def.Function.Name = std::move(name);
      def.Function.Description = std::move(t.Description);
      // A tool without a schema is offered as taking any object.
      def.Function.Parameters = base::IsBlank(t.InputSchema) ? R"({"type":"object"})" : std::move(t.InputSchema);
    }
    out.sessions.push_back(std::move(*session));
  }
  if (failures.size() == 1)
    out.err = std::move(failures.front());
  else if (!failures.empty())
    out.err = base::Join(std::move(failures));
  return out;
}

std::optional<base::Error> ensureZumiraOrderToolsLoaded(const config::Config& cfg, const toolRoutes& routes,
                                                        const toolSessions& sessions,
                                                        const std::optional<base::Error>& collect_err) {
  if (!config::HasZumiraOrderMCP(&cfg)) return std::nullopt;
  for (const auto& [_, route] : routes) {
    // The route's session is identified by its server's URL, not by the tool's name; the bound is
    // tested before indexing.
    if (route.sessionIdx < sessions.size() && env::MatchZumiraOrderMCP(sessions[route.sessionIdx].srv().URL)) {
      return std::nullopt;
    }
  }
  // A refused token has its own error, so it is looked for before falling back to the general
  // advice below.
  if (collect_err && base::Is(*collect_err, mcpbridge::ErrOrderTokenInvalid())) {
    return mcpbridge::TokenInvalidError(*collect_err);
  }
  return base::Error(
      "岚栖点单 MCP 工具未加载：请检查 ordgw 服务 URL、网络连接及 bearer 令牌；若已配置可执行 zumira login 或 /login "
      "重新获取 Token");
}

}  // namespace zumira::model
