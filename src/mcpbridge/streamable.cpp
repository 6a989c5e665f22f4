/*
 * Sends each message as its own HTTP POST and works out the outcome while the reply streams in.
 * post builds the request and picks up the session id; its callbacks feed a readJSONRPCResult,
 * which chooses by status and content type how to read the body. Event streams go through
 * readResultSSE, which stops at the event answering the request's id. Every exchange thus goes
 * head, body chunks, then Finish, and the session id learnt from one reply shapes the requests
 * after it.
 */
#include "mcpbridge/streamable.h"

#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/jsonrpc.h"

namespace zumira::mcpbridge {
namespace {

base::Error noReplyError(int64_t id) { return base::MakeError("SSE 响应中未找到 id=%d 的 JSON-RPC 结果", id); }

// A substring search on the lowered value, since the header may carry parameters, as in
// "Text/Event-Stream; charset=utf-8".
bool isEventStream(const net::ResponseHead& head) {
  return base::ToLowerASCII(head.headers.Get("Content-Type")).find("text/event-stream") != std::string::npos;
}

}  // namespace

std::chrono::milliseconds httpTimeout(const config::MCPServerCfg& srv) {
  if (srv.Timeout > 0) return std::chrono::seconds(srv.Timeout);
  return kDefaultHTTPTimeout;
}

// Both ends are trimmed first, otherwise a trailing space would hide the slashes: a URL ending in
// "/mcp// " ends in "/mcp" afterwards.
std::string streamEndpoint(const config::MCPServerCfg& srv) {
  std::string url = base::Trim(srv.URL);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool readResultSSE::Feed(std::string_view chunk) {
  if (outcome_) return false;
  return events_.Feed(chunk, [this](std::string_view data) { return onEvent(data); });
}

base::Result<RawValue> readResultSSE::Finish() {
  // Checked before the reader is finished: an overflow has stopped it, so going on would end in
  // the "not found" error and hide the real cause. A reply found earlier still counts.
  if (!outcome_ && events_.Overflowed()) {
    return base::Fail(base::MakeError("event-stream line longer than %d bytes", net::kMaxEventLineBytes));
  }
  // Delivers a last event that the server did not close with a blank line.
  if (!outcome_) events_.Finish([this](std::string_view data) { return onEvent(data); });
  if (outcome_) return *outcome_;
  return base::Fail(noReplyError(id_));
}

// The result tells the reader whether to go on. Payloads that do not start with "{" are passed
// over, as are objects that replyTo does not match to id_; the first match ends the reading.
bool readResultSSE::onEvent(std::string_view data) {
  if (!data.starts_with("{")) return true;
  outcome_ = replyTo(id_, data);
  return !outcome_;
}

std::unique_ptr<streamClient> streamClient::newStreamClient(const config::MCPServerCfg& srv) {
  return std::unique_ptr<streamClient>(new streamClient(srv));
}

// Endpoint, headers and timeout are worked out once, here; the client keeps its own copy of the
// settings, so later changes to the caller's srv do not reach it.
streamClient::streamClient(const config::MCPServerCfg& srv)
    : srv_(srv), endpoint_(streamEndpoint(srv)), hdrs_(config::EffectiveMCPHeaders(srv)), timeout_(httpTimeout(srv)) {}

// srv is kept by reference and must outlive this object; streamClient::request passes its own
// member.
readJSONRPCResult::readJSONRPCResult(int64_t id, const config::MCPServerCfg& srv) : id_(id), srv_(srv), events_(id) {}

bool readJSONRPCResult::Head(const net::ResponseHead& head) {
  seen_ = true;
  status_ = head.status;
  // A failure reply is not read as events even if labelled so: its body has to land in body_, from
  // which the HTTP error is built.
  event_stream_ = head.status < 400 && isEventStream(head);
  return true;
}

bool readJSONRPCResult::Body(std::string_view chunk) {
  if (event_stream_) return events_.Feed(chunk);
  body_.append(chunk);
  return true;
}

base::Result<RawValue> readJSONRPCResult::Finish(const base::Status& exchange) {
  // No head means there is no status to judge, so the error of the exchange itself is reported if
  // there is one.
  if (!seen_) return base::Fail(exchange ? base::Error("HTTP reply without a head") : exchange.error());
  auto mapped = [this](base::Result<RawValue> r) -> base::Result<RawValue> {
    if (!r) return base::Fail(mapZumiraRPCError(r.error(), srv_));
    return r;
  };
  // A failure status: the body as far as it was read.
  if (status_ >= 400) return base::Fail(mapZumiraHTTPError(status_, body_, std::nullopt, srv_));
  if (event_stream_) {
    if (!exchange) return mapped(base::Fail(exchange.error()));
    return mapped(events_.Finish());
  }
  // A single JSON reply is usable only when complete, so a broken exchange fails before body_ is
  // parsed.
  if (!exchange) return base::Fail(exchange.error());
  if (auto reply = replyTo(id_, body_)) return mapped(std::move(*reply));
  // Not one JSON-RPC reply of ours: perhaps an event stream under another content type.
  readResultSSE fallback(id_);
  // The whole body goes in as one chunk. This finds a reply sent as "data: {...}" under, say,
  // "text/plain"; if there is none either, the "not found" error for id_ results.
  fallback.Feed(body_);
  return mapped(fallback.Finish());
}

base::Status streamClient::post(const base::Context& ctx, std::string body, const net::HeadHandler& on_head,
                                const net::BodyHandler& on_body) {
  net::Request req;
  req.method = "POST";
  req.url = endpoint_;
  req.body = std::move(body);
  req.timeout = timeout_;
  req.max_body = kMaxMCPReplyBytes;
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Accept", "application/json, text/event-stream");
  req.headers.Set("MCP-Protocol-Version", proto_);
  // Empty until a reply has named a session, so the first "initialize" goes out without this
  // header.
  if (!sessionID_.empty()) req.headers.Set("Mcp-Session-Id", sessionID_);
  // Configured headers are set after the protocol's own; entries with a blank name are skipped.
  for (const auto& [name, value] : hdrs_) {
    if (!base::IsBlank(name)) req.headers.Set(name, value);
  }
  return net::Stream(
      ctx, req,
      [&](const net::ResponseHead& head) {
        // Taken before on_head judges the reply. A reply without the header leaves the known id in
        // place, so the server need not repeat it.
        std::string id = head.headers.Get("Mcp-Session-Id");
        if (!id.empty()) sessionID_ = std::move(id);
        return on_head(head);
      },
      on_body);
}

base::Result<RawValue> streamClient::request(const base::Context& ctx, int64_t id, std::string_view method,
                                             const base::Json& params) {
  // The callbacks refer to this local, and Finish may run only after post has returned and no more
  // chunks can arrive.
  readJSONRPCResult reply(id, srv_);
  auto st = post(
      ctx, encodeRequest(id, method, params), [&](const net::ResponseHead& h) { return reply.Head(h); },
      [&](std::string_view chunk) { return reply.Body(chunk); });
  return reply.Finish(st);
}

base::Status streamClient::notify(const base::Context& ctx, std::string_view method, const base::Json& params) {
  bool seen = false;
  int status = 0;
  std::string body;
  auto st = post(
      ctx, encodeNotification(method, params),
      [&](const net::ResponseHead& h) {
        seen = true;
        status = h.status;
        return true;
      },
      [&](std::string_view chunk) {
        // Kept for the error text alone; on success the chunks are discarded as they come.
        if (status >= 400) body.append(chunk);
        return true;
      });
  // Once a head has arrived, its status decides the outcome, not how the exchange ended.
  if (!seen) return base::Fail(st ? base::Error("HTTP reply without a head") : st.error());
  // Below 400 the reply is read to its end and dropped, whatever it was.
  if (status >= 400) return base::Fail(mapZumiraHTTPError(status, body, std::nullopt, srv_));
  return base::Ok();
}

base::Status streamClient::Close() {
  // Starts from the background context so that the DELETE still goes out when the caller's context
  // has been cancelled, and the short limit overrides the much longer timeout_ in practice: 5
  // seconds against a default of 120.
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), kDeleteTimeout);
  deleteSession(ctx);
  cancel();
  return base::Ok();
}

void streamClient::deleteSession(const base::Context& ctx) {
  // Without an id there is no session to name, so a server that gave none gets no DELETE.
  if (sessionID_.empty()) return;
  net::Request req;
  req.method = "DELETE";
  req.url = endpoint_;
  req.timeout = timeout_;
  req.max_body = kMaxMCPReplyBytes;
  req.headers.Set("Mcp-Session-Id", sessionID_);
  req.headers.Set("MCP-Protocol-Version", proto_);
  for (const auto& [name, value] : hdrs_) {
    if (!base::IsBlank(name)) req.headers.Set(name, value);
  }
  (void)net::Stream(ctx, req, nullptr, [](std::string_view) { return true; });
}

}  // namespace zumira::mcpbridge
