// JSON-RPC 2.0 messages of the MCP client: request and notification texts, and the decoding of
// a response envelope.
#pragma once

#include <cstdint>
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

struct Envelope {
  std::optional<int64_t> id;                 // absent or null: none
  std::string result;                        // raw text; empty when absent
  std::optional<std::string> error_message;  // set when an "error" object is present
};

// Decodes one response: an object (or null) with an integer "id", a raw "result" and an "error"
// object with a string "message".
base::Result<Envelope> decodeJSONRPCEnvelope(std::string_view text);

// The outcome of a request that matched: its raw result, or an error with the message alone.
base::Result<std::string> envelopeOutcome(const Envelope& env);

}  // namespace zumira::mcpbridge
