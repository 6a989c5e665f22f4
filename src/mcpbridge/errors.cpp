/*
 * Turns failures of a server exchange into errors for display. The two map functions mask the
 * server's configured secrets in the message and, for the order service, put ErrOrderTokenInvalid
 * into the chain when the failure looks like a refused token. TokenInvalidError wraps such an
 * error in the text that asks the user to log in again.
 */
#include "mcpbridge/errors.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "env/vars.h"

namespace zumira::mcpbridge {
namespace {

// These are searched for in text lowered by ToLowerASCII, so Latin letters in an entry must be
// lower case or it can never match.
constexpr std::string_view kFailureWords[] = {
    "unauthorized",     "forbidden",         "invalid token", "token invalid", "token expired", "expired token",
    "token is expired", "token has expired", "bad token",     "令牌",          "token过期",     "token已过期",
    "token无效",        "token失效",         "鉴权失败",      "未登录",        "not login",
};

bool isOrderService(const config::MCPServerCfg& srv) { return env::MatchZumiraOrderMCP(srv.URL); }

// Values of these headers are ordinary text such as a media type; masking them would blot out
// harmless parts of a message.
bool GenericHeader(std::string_view name) {
  for (std::string_view g : {"Accept", "Accept-Language", "Content-Type", "User-Agent", "MCP-Protocol-Version"}) {
    if (base::EqualFoldASCII(name, g)) return true;
  }
  return false;
}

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

// The order of the tests decides: 401 is a failure whatever the text, 200 with "unauthorized" in
// the text is not, and 500 or 0 with "token expired" is.
bool IsAuthHTTPFailure(int status, std::string_view text) {
  if (status == 401 || status == 403) return true;
  if (status >= 1 && status <= 399) return false;
  return authFailureBody(text);
}

std::string maskServerSecrets(std::string_view text, const config::MCPServerCfg& srv) {
  std::vector<std::string> secrets;
  for (const auto& [name, value] : config::EffectiveMCPHeaders(srv)) {
    if (GenericHeader(name)) continue;
    std::string v = base::Trim(value);
    // "Bearer abc123" yields two entries, the whole value and "abc123", since a server may echo
    // the token alone. This has to come before v is moved away below.
    if (v.size() > 7 && base::EqualFoldASCII(std::string_view(v).substr(0, 7), "bearer ")) {
      secrets.push_back(base::Trim(std::string_view(v).substr(7)));
    }
    secrets.push_back(std::move(v));
  }
  // Longer first, so that a whole "Bearer x" goes before its token.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const auto& s : secrets) {
    // The length floor keeps a short header value from turning common fragments of the message
    // into "***", and it keeps empty values out of ReplaceAll.
    if (s.size() >= kMinMaskedSecret && out.find(s) != std::string::npos) out = base::ReplaceAll(out, s, "***");
  }
  return out;
}

base::Error maskServerSecrets(const base::Error& err, const config::MCPServerCfg& srv) {
  std::string masked = maskServerSecrets(err.message(), srv);
  if (masked == err.message()) return err;
  return base::Error(std::move(masked), {err});
}

base::Error mapZumiraHTTPError(int status, std::string_view body, const std::optional<base::Error>& err,
                               const config::MCPServerCfg& srv) {
  base::Error base_err = maskServerSecrets(
      err ? *err : base::MakeError("HTTP %d: %s", status, base::CutUTF8(body, base::kMaxShownErrorBody)), srv);
  // The whole body is judged here, neither the shortened text nor err, so a failure word beyond
  // the cut still counts.
  if (isOrderService(srv) && IsAuthHTTPFailure(status, body)) {
    return base::MakeError("%w: %w", ErrOrderTokenInvalid(), base_err);
  }
  return base_err;
}

base::Error mapZumiraRPCError(const base::Error& err, const config::MCPServerCfg& srv) {
  base::Error masked = maskServerSecrets(err, srv);
  // Status 0 leaves the decision to the text. The unmasked message is used, so masking cannot hide
  // a failure word.
  if (isOrderService(srv) && IsAuthHTTPFailure(0, err.message())) {
    return base::MakeError("%w: %w", ErrOrderTokenInvalid(), masked);
  }
  return masked;
}

base::Error TokenInvalidError(const base::Error& err) {
  return base::MakeError("岚栖 MCP Token 已过期或无效，%s: %w", kLoginHint, err);
}

std::optional<base::Error> TokenInvalidError(const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return TokenInvalidError(*err);
}

}  // namespace zumira::mcpbridge
