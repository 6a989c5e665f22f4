// HTTP failures of the chat-completions endpoint as short error values, and the single error
// reported when both the streamed and the ordinary request failed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zumira::model {

// Detail of an error for an HTTP status of 400 or more; find it with base::As<chatHTTPError>.
struct chatHTTPError : base::ErrorDetail {
  int Status = 0;
  std::string Message;  // trimmed provider message, or the trimmed body (at most 400 bytes and "…")
  std::string Code;     // provider's error code, kept and not shown

  // "HTTP %d: %s", or "HTTP %d" without a message.
  std::string Error() const;
};

base::Error newChatHTTPError(int status, std::string_view body);

// The streaming error and the ordinary request's error as one: the same HTTP failure from both is
// reported once (503 with a hint to retry or switch models); otherwise both are named.
base::Error joinChatCompletionErrors(const base::Error& stream_err, const base::Error& plain_err);

}  // namespace zumira::model
