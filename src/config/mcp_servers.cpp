// The MCP server list: the built-in order service, built-in endpoints and the user's own servers.
#include "config/mcp_servers.h"

#include "base/strings.h"
#include "env/vars.h"

namespace zumira::config {

// Carries the name of the token variable, not the token; EffectiveMCPHeaders reads the value when
// the headers are built.
MCPServerCfg zumiraBuiltinServer() {
  MCPServerCfg srv;
  srv.Name = kZumiraBuiltinServerName;
  srv.Transport = "streamable";
  srv.URL = env::Current().ZumiraMCPURL;
  srv.BearerEnv = kZumiraOrderTokenEnv;
  return srv;
}

bool IsAmapMCP(const MCPServerCfg& srv) {
  std::string host = base::ToLowerASCII(base::Trim(env::MapMCPHost()));
  // Searching for an empty string succeeds in any text, so without this return every server would
  // count as built-in and be dropped from the user's list.
  if (host.empty()) return false;
  return base::ToLowerASCII(base::Trim(srv.URL)).find(host) != std::string::npos;
}

bool IsBuiltinMCP(const MCPServerCfg& srv) { return env::MatchZumiraOrderMCP(srv.URL) || IsAmapMCP(srv); }

std::vector<MCPServerCfg> UserMCPServers(const Config& cfg) {
  std::vector<MCPServerCfg> out;
  for (const auto& srv : cfg.MCP.Servers) {
    if (!IsBuiltinMCP(srv)) out.push_back(srv);
  }
  return out;
}

// UserMCPServers only leaves entries out, so a smaller size means that something was removed.
bool stripBuiltinMCPFromUserConfig(Config& cfg) {
  size_t before = cfg.MCP.Servers.size();
  cfg.MCP.Servers = UserMCPServers(cfg);
  return cfg.MCP.Servers.size() < before;
}

// The built-in server comes first, and is the whole list when cfg is null. Built-in endpoints in
// the configuration are filtered out, so the order service is not listed twice.
std::vector<MCPServerCfg> EffectiveMCPServers(const Config* cfg) {
  std::vector<MCPServerCfg> out{zumiraBuiltinServer()};
  if (cfg) {
    for (auto& srv : UserMCPServers(*cfg)) out.push_back(std::move(srv));
  }
  return out;
}

// Falls back to the URL when the name is blank, so that error messages still identify the server.
std::string ZumiraOrderMCPLabel(const MCPServerCfg& srv) {
  std::string name = base::Trim(srv.Name);
  return name.empty() ? base::Trim(srv.URL) : name;
}

bool HasZumiraOrderMCP(const Config*) { return !base::IsBlank(zumiraBuiltinServer().URL); }

}  // namespace zumira::config
