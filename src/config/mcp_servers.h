// The MCP server list: the built-in order service, recognition of built-in endpoints, the
// effective list, the header table sent to a remote server and the authorization checks.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace zumira::config {

inline constexpr const char* kZumiraBuiltinServerName = "岚栖咖啡点单mcp工具";
inline constexpr const char* kZumiraOrderTokenEnv = "ZUMIRA_MCP_ORDER_TOKEN";

MCPServerCfg zumiraBuiltinServer();
bool IsAmapMCP(const MCPServerCfg& srv);
bool IsBuiltinMCP(const MCPServerCfg& srv);
std::vector<MCPServerCfg> EffectiveMCPServers(const Config* cfg);
std::vector<MCPServerCfg> UserMCPServers(const Config& cfg);
bool stripBuiltinMCPFromUserConfig(Config& cfg);
std::string ZumiraOrderMCPLabel(const MCPServerCfg& srv);
base::Status ValidateZumiraOrderMCP(const Config* cfg);
bool HasZumiraOrderMCP(const Config* cfg);
// Header name -> value, computed from the process environment at each call.
StringMap EffectiveMCPHeaders(const MCPServerCfg& srv);
base::Status ValidateMCPStreamableAuth(const MCPServerCfg& srv);
std::string normalizeBearerToken(const std::string& v);
// A header value: "env:NAME" becomes the trimmed value of NAME (empty when unset), others trimmed.
std::string expandEnvRef(const std::string& v);
// The error for an order-service server that has no authorization header.
base::Error zumiraOrderMCPAuthError(const MCPServerCfg& srv);

}  // namespace zumira::config
