// Recognition of an expired or invalid order-service token in HTTP failures and error replies,
// and the message that tells the user to log in again.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace zumira::mcpbridge {

// Marks a token failure anywhere in an error chain; text "zumira_mcp_token_invalid".
const base::Error& ErrOrderTokenInvalid();

inline constexpr const char* kLoginHint =
    "请执行 zumira login 或输入 /login 重新获取 Token（将覆盖本地 .env 中的 ZUMIRA_MCP_ORDER_TOKEN）";

// 401 and 403 always; other statuses from 1 to 399 never; the rest (0 for "no status") by text.
bool IsAuthHTTPFailure(int status, std::string_view text);
// The text, trimmed and lowered, contains one of the failure words.
bool authFailureBody(std::string_view text);

// The error of a failed HTTP exchange: err, else "HTTP %d: %s"; marked as a token failure for the
// order service.
base::Error mapZumiraHTTPError(int status, std::string_view body, const std::optional<base::Error>& err,
                               const config::MCPServerCfg& srv);
// A failed request's error, marked as a token failure for the order service when its text says so.
base::Error mapZumiraRPCError(const base::Error& err, const config::MCPServerCfg& srv);

// The text with every secret sent to the server (the values of its configured headers, and the
// token of a "Bearer" value) replaced by "***"; values shorter than kMinMaskedSecret are left.
inline constexpr size_t kMinMaskedSecret = 6;
std::string maskServerSecrets(std::string_view text, const config::MCPServerCfg& srv);
// The error with its text masked the same way; it still wraps err, so sentinels stay findable.
base::Error maskServerSecrets(const base::Error& err, const config::MCPServerCfg& srv);

// The user-facing error for a token failure; wraps err so the sentinel stays findable.
base::Error TokenInvalidError(const base::Error& err);
std::optional<base::Error> TokenInvalidError(const std::optional<base::Error>& err);

}  // namespace zumira::mcpbridge
