#include "mcpbridge/errors.h"

#include "base/format.h"
#include "base/strings.h"
#include "env/vars.h"

namespace zumira::mcpbridge {
namespace {

constexpr std::string_view kFailureWords[] = {
    "unauthorized",   "forbidden",         "invalid token", "token invalid", "token expired", "expired token",
    "token is expired", "token has expired", "bad token",   "令牌",          "token过期",     "token已过期",
    "token无效",      "token失效",         "鉴权失败",      "未登录",        "not login",
};

bool isOrderService(const config::MCPServerCfg& srv) { return env::MatchZumiraOrderMCP(srv.URL); }

}  // namespace

const base::Error& ErrOrderTokenInvalid() {
  static const base::Error e = base::Error::Sentinel("zumira_mcp_token_invalid");
  return e;
}

bool authFailureBody(std::string_view text) {
  std::string lowered = base::ToLowerASCII(base::TrimView(text));
  if (lowered.empty()) return false;
  for (auto word : kFailureWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

bool IsAuthHTTPFailure(int status, std::string_view text) {
  if (status == 401 || status == 403) return true;
  if (status >= 1 && status <= 399) return false;
  return authFailureBody(text);
}

base::Error mapZumiraHTTPError(int status, std::string_view body, const std::optional<base::Error>& err,
                               const config::MCPServerCfg& srv) {
  base::Error base_err = err ? *err : base::MakeError("HTTP %d: %s", status, body);
  if (isOrderService(srv) && IsAuthHTTPFailure(status, body)) {
    return base::MakeError("%w: %w", ErrOrderTokenInvalid(), base_err);
  }
  return base_err;
}

base::Error mapZumiraRPCError(const base::Error& err, const config::MCPServerCfg& srv) {
  if (isOrderService(srv) && IsAuthHTTPFailure(0, err.message())) {
    return base::MakeError("%w: %w", ErrOrderTokenInvalid(), err);
  }
  return err;
}

base::Error TokenInvalidError(const base::Error& err) {
  return base::MakeError("岚栖 MCP Token 已过期或无效，%s: %w", kLoginHint, err);
}

std::optional<base::Error> TokenInvalidError(const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return TokenInvalidError(*err);
}

}  // namespace zumira::mcpbridge
