/*
 * Works out the addresses of the test3 and prod profiles once per process and answers questions
 * about them. State() resolves them on first use under std::call_once and hands out the same
 * object afterwards; Init, Current and the host list all go through it. The order hosts sit in a
 * second static that is filled from those profiles on first request, and MatchZumiraOrderMCP
 * checks URLs against it.
 */
#include "env/vars.h"

#include <algorithm>
#include <mutex>

#include "base/environ.h"
#include "base/strings.h"
#include "env/build_settings.h"
#include "net/url.h"

namespace zumira::env {
namespace {

Profiles resolveProfileVars(std::string_view build_profile, const EnvLookup& lookup);
std::vector<std::string> orderHostsOf(const Profiles& p);

// The profiles are fixed at start; the order hosts need URL parsing (the network library), so
// they are derived from the fixed profiles when first asked for.
const Profiles& State() {
  static Profiles profiles;
  static std::once_flag once;
  // The orderHosts member of this object stays empty, because resolveProfileVars does not fill it;
  // ZumiraOrderMCPHostnames() supplies the hosts instead.
  std::call_once(once, [] { profiles = resolveProfileVars(build::kProfile, base::LookupEnv); });
  return profiles;
}

// A blank value counts as unset, so an empty variable cannot wipe out a built-in address. The
// first test matters because calling an empty std::function throws.
std::optional<std::string> Override(const EnvLookup& lookup, std::string_view name) {
  if (!lookup) return std::nullopt;
  auto v = lookup(name);
  if (!v || base::IsBlank(*v)) return std::nullopt;
  return base::Trim(*v);
}

}  // namespace

// Trailing slashes are dropped before the paths are appended, so a base of "x//" gives "x/install"
// and not "x///install". The order URL loses just its surrounding white space.
Vars profileVars(const std::string& name, const std::string& auth_base_url, const std::string& order_mcp_url) {
  std::string base = base::Trim(auth_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  Vars v;
  v.Name = name;
  v.AuthBaseURL = base;
  v.ManifestURL = base + "/cli/manifest.json";
  v.InstallURL = base + "/install";
  v.WindowsInstallURL = base + "/window/install";
  v.OfficialMCPURL = base + "/cli";
  v.ZumiraMCPURL = base::Trim(order_mcp_url);
  return v;
}

namespace {

Profiles resolveProfileVars(std::string_view build_profile, const EnvLookup& lookup) {
  std::string test3_auth = build::kTest3AuthBaseURL, test3_order = build::kTest3OrderMCPURL;
  std::string prod_auth = build::kProdAuthBaseURL, prod_order = build::kProdOrderMCPURL;
  bool is_test3 = build_profile == "test3";
  // These references alias the current profile's two strings, so an override changes them before
  // profileVars derives the other URLs from them. A name other than "test3" selects prod.
  std::string& auth = is_test3 ? test3_auth : prod_auth;
  std::string& order = is_test3 ? test3_order : prod_order;
  if (auto v = Override(lookup, "ZUMIRA_AUTH_BASE_URL")) auth = *v;
  if (auto v = Override(lookup, "ZUMIRA_ORDER_MCP_URL")) order = *v;

  Profiles p;
  p.test3 = profileVars("test3", test3_auth, test3_order);
  p.prod = profileVars("prod", prod_auth, prod_order);
  p.current = is_test3 ? p.test3 : p.prod;
  return p;
}

std::vector<std::string> orderHostsOf(const Profiles& p) {
  std::vector<std::string> hosts;
  for (const Vars* v : {&p.test3, &p.prod}) {
    std::string host = zumiraMCPHostname(v->ZumiraMCPURL);
    // An address without a usable host adds nothing, and two profiles on the same host add it
    // once.
    if (host.empty()) continue;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return hosts;
}

}  // namespace

Profiles resolveProfiles(std::string_view build_profile, const EnvLookup& lookup) {
  Profiles p = resolveProfileVars(build_profile, lookup);
  p.orderHosts = orderHostsOf(p);
  return p;
}

void Init() { State(); }

const Vars& Current() { return State().current; }

const std::vector<std::string>& ZumiraOrderMCPHostnames() {
  static const std::vector<std::string> hosts = orderHostsOf(State());
  return hosts;
}

std::string zumiraMCPHostname(const std::string& url) {
  auto u = net::ParseURL(base::Trim(url));
  if (!u) return "";
  return base::ToLowerASCII(u->host);
}

bool MatchZumiraOrderMCP(const std::string& url) {
  // Both tests must pass: "/order" occurs in the URL in either letter case, and the host equals a
  // listed one in full. The text test comes first, so other URLs are turned away without parsing.
  if (base::ToLowerASCII(base::Trim(url)).find("/order") == std::string::npos) return false;
  std::string host = zumiraMCPHostname(url);
  if (host.empty()) return false;
  const auto& hosts = ZumiraOrderMCPHostnames();
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

const char* MapMCPHost() { return build::kMapMCPHost; }

const char* OrderDomainWord() { return build::kOrderDomainWord; }

}  // namespace zumira::env
