#include "mcpbridge/jsonrpc.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_scan.h"
#include "mcpbridge/raw_json.h"

namespace zumira::mcpbridge {

std::string encodeRequest(int64_t id, std::string_view method, const base::Json& params) {
  base::Json msg = base::Json::object();
  msg["id"] = id;
  msg["jsonrpc"] = "2.0";
  msg["method"] = std::string(method);
  msg["params"] = params;
  return base::DumpJson(msg);
}

std::string encodeNotification(std::string_view method, const base::Json& params) {
  base::Json msg = base::Json::object();
  msg["jsonrpc"] = "2.0";
  msg["method"] = std::string(method);
  if (!params.is_null()) msg["params"] = params;
  return base::DumpJson(msg);
}

base::Json initializeParams(std::string_view protocol_version) {
  return base::Json{
      {"protocolVersion", std::string(protocol_version)},
      {"capabilities", base::Json::object()},
      {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}},
  };
}

base::Result<Envelope> decodeJSONRPCEnvelope(std::string_view text) {
  auto parsed = base::ParseJson(text);
  if (!parsed) return base::Fail(parsed.error());
  auto rec = base::JsonRecord::Of(*parsed, "jsonrpcResponse");
  if (!rec) return base::Fail(rec.error());
  Envelope env;
  if (const base::Json* id = rec->Find("id"); id && !id->is_null()) {
    int64_t v = 0;
    if (auto st = rec->Int("id", v); !st) return base::Fail(st.error());
    env.id = v;
  }
  if (const base::Json* err = rec->Find("error"); err && !err->is_null()) {
    auto erec = base::JsonRecord::Of(*err, "jsonrpcError");
    if (!erec) return base::Fail(rec->TypeError("error", *err, "jsonrpcError"));
    std::string message;
    if (auto st = erec->String("message", message); !st) return base::Fail(st.error());
    env.error_message = std::move(message);
  }
  if (parsed->is_object()) {
    env.result.text = rawMemberFor(text, *parsed, "result");
    // The parse is ours and dies here: hand the chosen member on instead of copying it.
    if (base::Json* value = const_cast<base::Json*>(rec->Find("result"))) {
      env.result.parsed = std::make_shared<const base::Json>(std::move(*value));
    }
  }
  return env;
}

base::Result<RawValue> envelopeOutcome(Envelope env) {
  if (env.error_message) return base::Fail(*env.error_message);
  return std::move(env.result);
}

namespace {

// Whether the message is a well-formed object whose top-level "id" is id, read without parsing it
// (it may be nested too deep to parse).
bool RawIDIs(std::string_view message, int64_t id) {
  // Only a whole, well-formed value: a message cut short is no reply.
  size_t end = base::SkipJsonValue(message, 0);
  if (end == base::kJsonBad || base::SkipJsonSpace(message, end) != message.size()) return false;
  for (const auto& m : rawObjectMembers(message)) {
    if (m.key != "id") continue;
    base::JsonNumber n;
    size_t end = base::ScanJsonNumber(m.value, 0, &n);
    return end == m.value.size() && n.is_int64 && n.int64 == id;
  }
  return false;
}

}  // namespace

std::optional<base::Result<RawValue>> replyTo(int64_t id, std::string_view message) {
  auto env = decodeJSONRPCEnvelope(message);
  if (!env) {
    // A reply to this request that cannot be decoded (nested too deep, say) ends it with the
    // reason, instead of leaving it waiting for a reply that has come.
    if (RawIDIs(message, id))
      return base::Result<RawValue>(base::Fail(base::MakeError("MCP 回复无法解析: %w", env.error())));
    return std::nullopt;
  }
  if (env->id != id) return std::nullopt;
  return envelopeOutcome(std::move(*env));
}

}  // namespace zumira::mcpbridge
