// Build profiles: the login site and order-service addresses fixed when the program starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::env {

struct Vars {
  std::string Name;
  std::string AuthBaseURL;
  std::string ManifestURL;
  std::string InstallURL;
  std::string WindowsInstallURL;
  std::string OfficialMCPURL;
  std::string ZumiraMCPURL;
};

Vars profileVars(const std::string& name, const std::string& auth_base_url, const std::string& order_mcp_url);

// Both build profiles, the current one and the order-service host set, as fixed at start.
struct Profiles {
  Vars test3;
  Vars prod;
  Vars current;
  std::vector<std::string> orderHosts;  // lower case, no port, test3 first, each once
};
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
// Builds the profiles for a build profile name ("prod" or "test3"); ZUMIRA_AUTH_BASE_URL and
// ZUMIRA_ORDER_MCP_URL, read through lookup, replace the current profile's two addresses when
// non-blank. Init runs this once with the process environment.
Profiles resolveProfiles(std::string_view build_profile, const EnvLookup& lookup);

// Fixes the profiles, applying ZUMIRA_AUTH_BASE_URL and ZUMIRA_ORDER_MCP_URL to the current one.
// Called first thing in the process; later calls do nothing.
void Init();
// The current build profile (Init on first use).
const Vars& Current();
// Lower-case host names of both profiles' order endpoints ("test3" first), each once.
const std::vector<std::string>& ZumiraOrderMCPHostnames();
bool MatchZumiraOrderMCP(const std::string& url);
// Host of a URL in lower case without port; empty when it does not parse.
std::string zumiraMCPHostname(const std::string& url);
// Map provider's MCP host and the order service's domain word (build settings).
const char* MapMCPHost();
const char* OrderDomainWord();

}  // namespace zumira::env
