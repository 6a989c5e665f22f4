// The HTTP side of the chat-completions client: the endpoint and headers of a profile, the
// streamed request with the ordinary request as fallback, and the decoding of ordinary answers.
// Every model request of the engine goes through chatCompletionPreferStream.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "model/chat_records.h"
#include "model/msg.h"
#include "net/http_client.h"

namespace zumira::config {
struct Config;
}

namespace zumira::model {

// Time limits of one whole exchange, and the stall window: a reply whose body brings fewer than
// net::kLowSpeedBytes within it fails. The defaults (600 s streamed, 120 s ordinary, a 40 s
// window) can be changed with the environment variables ZUMIRA_CHAT_STREAM_TIMEOUT_MS,
// ZUMIRA_CHAT_TIMEOUT_MS and ZUMIRA_CHAT_STALL_MS (milliseconds, read once per process; meant for
// tests that must see a hanging or trickling server ended).
// Largest chat-completions reply (streamed or not) read from the model endpoint.
inline constexpr size_t kMaxChatReplyBytes = 32 << 20;

struct ChatTimeouts {
  std::chrono::milliseconds stream{600'000};
  std::chrono::milliseconds plain{120'000};
  std::chrono::milliseconds stall = net::kLowSpeedWindow;
};
ChatTimeouts chatTimeouts();

// Replaces the limits for the lifetime of the object (in-process tests).
class ScopedChatTimeouts {
 public:
  explicit ScopedChatTimeouts(ChatTimeouts t);
  ~ScopedChatTimeouts();
  ScopedChatTimeouts(const ScopedChatTimeouts&) = delete;
  ScopedChatTimeouts& operator=(const ScopedChatTimeouts&) = delete;

 private:
  std::optional<ChatTimeouts> saved_;
};

// base_url without its trailing "/" characters, then "/chat/completions".
std::string chatCompletionsURL(std::string_view base_url);

// The body with a top-level "stream": true; fails when the body is not a JSON object.
base::Result<std::string> injectStreamTrue(std::string_view body);

// The ordinary request: the response body, or a transport error, or the HTTP error of a status
// of 400 or more.
base::Result<std::string> postChat(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                   const std::string& body);

// Decodes an ordinary response into the first choice's message ("空响应" without choices; the
// provider's "error"."message" as the error when it sent an error object).
base::Result<assistantMessage> mergeAssistantFromNonStream(std::string_view body);

// The streamed request, assembled as it arrives; reasoning (may be empty) sees the reasoning so far.
base::Result<assistantMessage> chatCompletionStream(const base::Context& ctx, const config::Config& cfg,
                                                    const std::string& api_key, const std::string& body,
                                                    const ReasoningFunc& reasoning);

// The streamed request, and on a failure of it the ordinary request with the same body; not after
// a stream that was accepted and then stalled or broke off (that would double the wait).
base::Result<assistantMessage> chatCompletionPreferStream(const base::Context& ctx, const config::Config& cfg,
                                                          const std::string& api_key, const std::string& body,
                                                          const ReasoningFunc& reasoning);

}  // namespace zumira::model
