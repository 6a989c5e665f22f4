// JSON-RPC 2.0 messages of the MCP client: request and notification texts, and the decoding of
// a response envelope.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/result.h"

namespace zumira::mcpbridge {

inline constexpr const char* kClientName = "zumira-cli";
inline constexpr const char* kClientVersion = "0.1.0";

// Compact text of {"id","jsonrpc","method","params"} with members in ascending key order.
std::string encodeRequest(int64_t id, std::string_view method, const base::Json& params);
// Without "id"; without "params" when params is null.
std::string encodeNotification(std::string_view method, const base::Json& params);
// The "initialize" params for a protocol version.
base::Json initializeParams(std::string_view protocol_version);

// A raw JSON value as received, with its parse when there is one (so large results are parsed once).
struct RawValue {
  std::string text;                          // empty when absent
  std::shared_ptr<const base::Json> parsed;  // null when absent
};

struct Envelope {
  std::optional<int64_t> id;  // absent or null: none
  RawValue result;
  std::optional<std::string> error_message;  // set when an "error" object is present
};

// Decodes one response: an object (or null) with an integer "id", a raw "result" and an "error"
// object with a string "message".
base::Result<Envelope> decodeJSONRPCEnvelope(std::string_view text);

// The outcome of a request that matched: its raw result, or an error with the message alone.
base::Result<RawValue> envelopeOutcome(Envelope env);

// The outcome of request id when the message is its reply; nothing for any other message (a
// notification, a request of the server, a reply to another id, text that does not decode).
std::optional<base::Result<RawValue>> replyTo(int64_t id, std::string_view message);

}  // namespace zumira::mcpbridge
