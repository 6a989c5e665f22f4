// HTTP headers for remote MCP servers ("env:" references, bearer tokens) and the authorization checks.
#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "env/vars.h"

namespace zumira::config {
namespace {

// A header that is present but blank counts as no authorization.
bool HasAuthorization(const StringMap& headers) {
  auto it = headers.find("Authorization");
  return it != headers.end() && !base::IsBlank(it->second);
}

// The seven characters include the space, so the word "bearer" alone is not taken as a prefix.
bool StartsWithBearer(std::string_view v) { return v.size() >= 7 && base::EqualFoldASCII(v.substr(0, 7), "bearer "); }

}  // namespace

// Spaces around the variable name are accepted: "env: NAME" reads NAME.
std::string expandEnvRef(const std::string& v) {
  std::string t = base::Trim(v);
  if (t.size() > 3 && t.starts_with("env:")) return base::Trim(base::Getenv(base::Trim(t.substr(4))));
  return t;
}

// Gives one spelling to both forms: "abc" and "bearer abc" each become "Bearer abc". An empty
// token would give a bare prefix, so EffectiveMCPHeaders calls this only once it has a non-empty
// value.
std::string normalizeBearerToken(const std::string& v) {
  std::string t = base::Trim(v);
  if (StartsWithBearer(t)) t = base::Trim(t.substr(7));
  return "Bearer " + t;
}

// An Authorization header from the configuration wins; the variable named by BearerEnv is read
// only when that header is absent or expands to nothing.
StringMap EffectiveMCPHeaders(const MCPServerCfg& srv) {
  StringMap out;
  if (srv.Headers) {
    for (const auto& [name, value] : *srv.Headers) {
      std::string n = base::Trim(name);
      if (n.empty()) continue;
      // Names that become equal after trimming share one entry, and the one visited last wins.
      out[n] = expandEnvRef(value);
    }
  }
  auto it = out.find("Authorization");
  std::string auth = it == out.end() ? std::string() : base::Trim(it->second);
  if (!auth.empty()) {
    // Another scheme, such as "Basic abc", is passed on as it is.
    it->second = StartsWithBearer(auth) ? normalizeBearerToken(auth) : auth;
    return out;
  }
  // A header whose "env:" variable is unset has expanded to an empty string; it is removed so that
  // no empty Authorization is sent if BearerEnv gives no token either.
  if (it != out.end()) out.erase(it);
  std::string var = base::Trim(srv.BearerEnv);
  if (!var.empty()) {
    std::string token = base::Trim(base::Getenv(var));
    if (!token.empty()) out["Authorization"] = normalizeBearerToken(token);
  }
  return out;
}

// Names the server's own BearerEnv variable when it has one, otherwise kZumiraOrderTokenEnv, so
// the user is told which variable to set.
base::Error zumiraOrderMCPAuthError(const MCPServerCfg& srv) {
  std::string label = ZumiraOrderMCPLabel(srv);
  std::string var = base::Trim(srv.BearerEnv);
  if (!var.empty()) {
    return base::MakeError(
        "岚栖点单 MCP「%s」未配置鉴权：环境变量 %s 未设置或为空。请执行 zumira login 或 /login 获取 Token，或在 "
        "~/.zumira/.env 写入 %s=<令牌>",
        label, var, var);
  }
  return base::MakeError(
      "岚栖点单 MCP「%s」未配置鉴权：请执行 zumira login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 %s=<令牌>",
      label, kZumiraOrderTokenEnv);
}

// A blank URL passes, as there is nothing to authorize. The order service must have an
// Authorization header. Any other server fails only when it names a BearerEnv and still ends up
// without the header; one that names none may go without authorization.
base::Status ValidateMCPStreamableAuth(const MCPServerCfg& srv) {
  if (base::IsBlank(srv.URL)) return base::Ok();
  bool authorized = HasAuthorization(EffectiveMCPHeaders(srv));
  if (env::MatchZumiraOrderMCP(srv.URL)) {
    if (!authorized) return base::Fail(zumiraOrderMCPAuthError(srv));
    return base::Ok();
  }
  std::string var = base::Trim(srv.BearerEnv);
  if (!authorized && !var.empty()) {
    return base::Fail(base::MakeError(
        "鉴权头为空：环境变量 %s 未设置或为空；可在 ~/.zumira/.env、当前目录 .env 中写入 %s=<令牌>（可带或不带 Bearer "
        "前缀）",
        var, var));
  }
  return base::Ok();
}

// The configuration argument is ignored: the server checked is the built-in one, and a blank URL
// for it passes.
base::Status ValidateZumiraOrderMCP(const Config*) {
  MCPServerCfg srv = zumiraBuiltinServer();
  if (!base::IsBlank(srv.URL) && !HasAuthorization(EffectiveMCPHeaders(srv))) {
    return base::Fail(zumiraOrderMCPAuthError(srv));
  }
  return base::Ok();
}

}  // namespace zumira::config
