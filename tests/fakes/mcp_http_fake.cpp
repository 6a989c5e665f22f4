/*
 * Records MCP requests over loopback HTTP and answers them through a replaceable handler. Serve
 * extracts the JSON-RPC fields, stores the request, calls the handler and turns its reply into a
 * plain body or a stream held open. ScriptedMcp builds a handler that acts as a small MCP server
 * with the reply style its script selects. A mutex guards the handler, records and counters, while
 * an atomic flag ends open streams when the fake is destroyed.
 */
#include "fakes/mcp_http_fake.h"

#include "fakes/loopback_server.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace zumira::fakes {
namespace {

using nlohmann::json;

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

constexpr auto kHoldLimit = std::chrono::seconds(10);

}  // namespace

std::string McpHttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool McpHttpRequest::HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }

// Counts repeated headers too, which Header cannot show because it returns the first match.
size_t McpHttpRequest::HeaderCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers) n += EqualFold(k, name) ? 1 : 0;
  return n;
}

// mu guards handler, requests, server_time and count. stopping is atomic because held streams poll
// it without the lock.
struct McpHttpFake::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  Handler handler;
  std::vector<McpHttpRequest> requests;
  std::chrono::nanoseconds server_time{0};
  size_t count = 0;

  void Serve(const httplib::Request& req, httplib::Response& res) {
    auto start = std::chrono::steady_clock::now();
    McpHttpRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) {
      // httplib adds these entries itself; skipping them leaves the headers the client sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    r.body = req.body;
    // With exceptions off, an empty or malformed body gives a discarded value that is not an
    // object, so the RPC fields keep their defaults. A batch array is treated the same way.
    json msg = json::parse(req.body, nullptr, false);
    if (msg.is_object()) {
      if (msg.contains("method") && msg["method"].is_string()) r.rpc_method = msg["method"];
      // A string id leaves has_id false, and ScriptedMcp then treats the message as a
      // notification.
      if (msg.contains("id") && msg["id"].is_number_integer()) {
        r.has_id = true;
        r.rpc_id = msg["id"];
      }
      if (msg.contains("params")) r.params = msg["params"].dump();
    }
    Handler h;
    {
      // The handler is copied under mu but called without it, so it may call Requests or
      // SetHandler itself. Requests already includes the current one by then. Since each call runs
      // on a fresh copy, state a handler must keep between requests has to live behind a pointer
      // or reference.
      std::lock_guard lock(mu);
      requests.push_back(r);
      h = handler;
    }
    McpHttpReply reply = h ? h(r) : McpHttpReply{404, "text/plain", {}, "no handler", false};
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.hold_open) {
      std::string body = reply.body;
      res.set_chunked_content_provider(reply.content_type, [this, body](size_t offset, httplib::DataSink& sink) {
        // The first call sends the whole body. The next has a non-zero offset and enters the loop,
        // where the hold limit starts to count.
        if (offset == 0) return sink.write(body.data(), body.size());
        auto until = std::chrono::steady_clock::now() + kHoldLimit;
        while (!stopping && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          static const std::string ping = ": ping\n\n";
          // Lines starting with a colon are SSE comments, which clients ignore. A failed write is
          // how a departed client is noticed.
          if (!sink.write(ping.data(), ping.size())) return false;
        }
        sink.done();
        return true;
      });
    } else if (!reply.content_type.empty()) {
      res.set_content(reply.body, reply.content_type.c_str());
    } else {
      // Setting the body directly, without set_content, leaves Content-Type out.
      res.body = reply.body;
    }
    // The measured time covers parsing, the handler and preparing the response; a held stream runs
    // after Serve returns and is not included. count rises only here, so it can lag behind
    // Requests while a handler runs.
    std::lock_guard lock(mu);
    server_time += std::chrono::steady_clock::now() - start;
    ++count;
  }
};

// The handler is stored before the server starts, since a request may come at once.
McpHttpFake::McpHttpFake(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  auto serve = [this](const httplib::Request& req, httplib::Response& res) { impl_->Serve(req, res); };
  impl_->server.Post(".*", serve);
  impl_->server.Delete(".*", serve);
  impl_->server.Get(".*", serve);
  // Lets a client reuse its connection, but limits an idle one to a second so that stopping is not
  // held up for long.
  impl_->server.set_keep_alive_timeout(1);
  impl_->port = StartLoopback(impl_->server, impl_->thread);
}

McpHttpFake::~McpHttpFake() {
  // Held streams check this about every 20 ms. Set after the join, it would come too late and they
  // would run to their limit.
  impl_->stopping = true;
  StopLoopback(impl_->server, impl_->thread);
}

int McpHttpFake::port() const { return impl_->port; }

std::string McpHttpFake::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::vector<McpHttpRequest> McpHttpFake::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<McpHttpRequest> McpHttpFake::Requests(std::string_view method) const {
  std::vector<McpHttpRequest> out;
  // Iterates over a copy, so moving entries out leaves the recorded list intact.
  for (auto& r : Requests()) {
    if (r.method == method) out.push_back(std::move(r));
  }
  return out;
}

// Leaves RequestCount and ServerTime as they are.
void McpHttpFake::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

// A request already past its copy of the handler finishes with the old one.
void McpHttpFake::SetHandler(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handler = std::move(handler);
}

std::chrono::nanoseconds McpHttpFake::ServerTime() const {
  std::lock_guard lock(impl_->mu);
  return impl_->server_time;
}

size_t McpHttpFake::RequestCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->count;
}

std::string SseEvent(std::string_view json_text) { return "event: message\ndata: " + std::string(json_text) + "\n\n"; }

// The handler owns a copy of the script and keeps no state between requests: it neither requires
// "initialize" first nor checks the session id.
McpHttpFake::Handler ScriptedMcp(McpScript script) {
  return [script](const McpHttpRequest& req) -> McpHttpReply {
    if (req.method == "DELETE") return McpHttpReply{200, "", {}, "", false};
    if (req.method != "POST") return McpHttpReply{405, "text/plain", {}, "method not allowed", false};
    if (!req.has_id) return McpHttpReply{script.notification_status, "", {}, "", false};

    json result;
    if (req.rpc_method == "initialize") {
      result = {{"protocolVersion", "2025-06-18"},
                {"capabilities", {{"tools", json::object()}}},
                {"serverInfo", {{"name", "fake-http"}, {"version", "1"}}}};
    } else if (req.rpc_method == "tools/list") {
      // boom has an empty description and no inputSchema, so clients also meet a sparse tool
      // entry.
      result = {{"tools",
                 {{{"name", "echo"}, {"description", "Echoes its arguments"}, {"inputSchema", {{"type", "object"}}}},
                  {{"name", "boom"}, {"description", ""}}}}};
    } else if (req.rpc_method == "tools/call") {
      json params = json::parse(req.params, nullptr, false);
      std::string name = params.is_object() ? params.value("name", "") : "";
      if (name == "boom") {
        // A tool failure is a normal JSON-RPC result marked isError, unlike the protocol error for
        // an unknown method.
        result = {{"content", {{{"type", "text"}, {"text", "boom"}}}}, {"isError", true}};
      } else {
        // Any name but boom is echoed. Arguments {"b":1,"a":2} come back as {"a":2,"b":1}, since
        // json sorts its keys; missing arguments come back as null.
        json args = params.is_object() && params.contains("arguments") ? params["arguments"] : json();
        result = {{"content", {{{"type", "text"}, {"text", args.dump()}}}}};
      }
    } else {
      // Sent as plain JSON whatever reply style the script selects.
      json err = {{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"error", {{"code", -32601}, {"message", "no such method"}}}};
      return McpHttpReply{200, "application/json", {}, err.dump(), false};
    }
    json reply = {{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"result", result}};

    McpHttpReply out;
    if (req.rpc_method == "initialize" && !script.session_id.empty()) {
      out.headers.emplace_back("Mcp-Session-Id", script.session_id);
    }
    bool events = script.replies == McpScript::Replies::Events ||
                  (script.replies == McpScript::Replies::JsonInitThenEvents && req.rpc_method != "initialize");
    if (!events) {
      out.body = reply.dump();
      return out;
    }
    out.content_type = "text/event-stream";
    out.hold_open = script.hold_open;
    if (script.progress_first) {
      json progress = {{"jsonrpc", "2.0"},
                       {"method", "notifications/progress"},
                       {"params", {{"progressToken", 1}, {"progress", 50}}}};
      out.body += SseEvent(progress.dump());
    }
    std::string text = reply.dump();
    if (script.split_data) {
      // Keys are sorted, so for id 1 the first piece is {"id":1, with cut at 8. An SSE reader
      // joins data lines with a line feed, which is plain whitespace there.
      size_t cut = text.find(',') + 1;  // between two members, where a line feed is allowed
      out.body += "event: message\ndata: " + text.substr(0, cut) + "\ndata: " + text.substr(cut) + "\n";
    } else {
      out.body += "event: message\ndata: " + text + "\n";
    }
    // A blank line is what completes an SSE event. If the stream is also held open, the first ping
    // brings that blank line.
    if (!script.no_final_blank) out.body += "\n";
    return out;
  };
}

}  // namespace zumira::fakes
