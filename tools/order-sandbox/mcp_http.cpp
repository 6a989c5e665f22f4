/*
 * Answers JSON-RPC messages over HTTP and passes tool calls on to an OrderDesk. Serve checks path,
 * token and HTTP method in that order, then Post validates the message and its session before
 * Dispatch produces a result or an error, which goes back as JSON or as a single event. Handlers
 * run on httplib's worker threads, so the session maps they share are touched only under mu. Bind
 * must succeed before Listen is called, and Stop ends a running Listen.
 */
#include "mcp_http.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "base/strings.h"

namespace zumira::sandbox {
namespace {

using nlohmann::json;

// The reply to initialize carries this version whatever version the client asked for; older ones
// are accepted only in the request header.
constexpr const char* kProtocolVersion = "2025-06-18";
constexpr const char* kServerVersion = "0.1.0";
// Sent before the body is parsed, so it has the tools' envelope shape and not a JSON-RPC error
// with an id.
constexpr const char* kUnauthorized =
    R"({"code":401,"success":false,"msg":"unauthorized: token无效或缺失","data":null})";

// Compact output keeps the text on one line, which the event-stream framing in Post relies on.
// Invalid UTF-8 is replaced where dump would otherwise throw; a header value echoed in an error
// message can contain it.
std::string Dump(const Out& v) { return v.dump(-1, ' ', false, Out::error_handler_t::replace); }

bool KnownVersion(const std::string& v) { return v == kProtocolVersion || v == "2025-03-26" || v == "2024-11-05"; }

// Printable ASCII only, bounded, for log lines built from what a client sent.
std::string LogSafe(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

// The id is null when the request failed before a usable id could be read from it.
Out RpcError(const Out& id, int code, const std::string& message) {
  Out o = Out::object();
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  o["error"] = Out{{"code", code}, {"message", message}};
  return o;
}

Out RpcResult(const Out& id, Out result) {
  Out o = Out::object();
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  o["result"] = std::move(result);
  return o;
}

// A JSON-RPC outcome: the result, or an error code and message.
struct Outcome {
  // Engaged means success, even for an empty object; code and message count only when it is empty.
  std::optional<Out> result;
  int code = 0;
  std::string message;
};

Outcome Error(int code, std::string message) { return Outcome{std::nullopt, code, std::move(message)}; }

}  // namespace

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  size_t n = std::max(a.size(), b.size());
  // A length difference is recorded up front, because the shorter string is padded with zeros
  // below and "a" would otherwise equal "a" followed by a zero byte.
  unsigned diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

struct McpHttpServer::Impl {
  HttpOptions opts;
  // Held by reference: the desk must outlive the server.
  OrderDesk& desk;
  httplib::Server server;

  std::mutex mu;
  std::map<std::string, uint64_t> sessions;  // id → creation number
  // The inverse of sessions, ordered by creation number so that begin() is the oldest. Both maps
  // must change together under mu.
  std::map<uint64_t, std::string> by_age;
  uint64_t created = 0;
  std::random_device random;

  Impl(HttpOptions o, OrderDesk& d) : opts(std::move(o)), desk(d) {}

  void Log(const httplib::Request& req, const std::string& what, int status) {
    if (!opts.log) return;
    std::fprintf(stderr, "[order-sandbox] %s %s -> %d\n", req.method.c_str(), what.c_str(), status);
  }

  std::string NewSession() {
    std::lock_guard lock(mu);
    char buf[33];
    // Four 32-bit draws at eight hex digits each make 32 characters, which with the terminator
    // fill buf exactly. The draws happen under the lock because the handlers share one random
    // device.
    std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", random(), random(), random(), random());
    std::string id = buf;
    sessions[id] = ++created;
    by_age[created] = id;
    // Age means creation, not last use: with a limit of 1024, the 1025th session pushes out the
    // first one even if that is still busy.
    while (sessions.size() > opts.max_sessions) {
      sessions.erase(by_age.begin()->second);
      by_age.erase(by_age.begin());
    }
    return id;
  }

  bool HasSession(const std::string& id) {
    std::lock_guard lock(mu);
    return sessions.count(id) > 0;
  }

  bool EndSession(const std::string& id) {
    std::lock_guard lock(mu);
    auto it = sessions.find(id);
    if (it == sessions.end()) return false;
    // The creation number is read through the iterator, so this must come before the erase that
    // invalidates it.
    by_age.erase(it->second);
    sessions.erase(it);
    return true;
  }

  bool Authorized(const httplib::Request& req) const {
    std::string v = base::Trim(req.get_header_value("Authorization"));
    // The scheme name matches in either case. The length test comes first so that a short header
    // is refused before the scheme is compared.
    if (v.size() < 7 || !base::EqualFoldASCII(v.substr(0, 7), "bearer ")) return false;
    return ConstantTimeEqual(base::Trim(v.substr(7)), opts.token);
  }

  void SendJSON(httplib::Response& res, int status, const Out& body) {
    res.status = status;
    res.set_content(Dump(body), "application/json");
  }

  // Failures split in two: a bad method, malformed params or an unknown tool become a JSON-RPC
  // error, while a tool's own failure stays inside its envelope and is returned as a result.
  Outcome Dispatch(const std::string& method, const json& params) {
    if (method == "initialize") {
      Out r = Out::object();
      r["protocolVersion"] = kProtocolVersion;
      r["capabilities"] = Out{{"tools", Out{{"listChanged", false}}}};
      r["serverInfo"] = Out{{"name", "order-sandbox"}, {"version", kServerVersion}};
      r["instructions"] = "岚栖咖啡点单演示服务：门店、商品和订单均为模拟数据，不会真实扣款。";
      return Outcome{std::move(r), 0, ""};
    }
    if (method == "ping") return Outcome{Out::object(), 0, ""};
    if (method == "tools/list") return Outcome{Out{{"tools", OrderDesk::ToolList()}}, 0, ""};
    if (method == "tools/call") {
      if (!params.is_object()) return Error(-32602, "Invalid params: params 必须是对象");
      auto name = params.find("name");
      if (name == params.end() || !name->is_string()) return Error(-32602, "Invalid params: 缺少工具名 name");
      // Static, so the pointer taken to it remains valid; absent and null arguments both end up
      // here.
      static const json kNoArgs = json::object();
      const json* args = &kNoArgs;
      if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) args = &*a;
      if (!args->is_object()) return Error(-32602, "Invalid params: arguments 必须是对象");
      auto env = desk.Call(name->get<std::string>(), *args);
      if (!env) return Error(-32602, "Unknown tool: " + name->get<std::string>());
      Out content = Out::array();
      // The envelope travels as a string inside the text item, so a client has to parse JSON a
      // second time to read it.
      content.push_back(Out{{"type", "text"}, {"text", Dump(*env)}});
      return Outcome{Out{{"content", std::move(content)}, {"isError", false}}, 0, ""};
    }
    return Error(-32601, "Method not found: " + method);
  }

  // Checks run from the outside in: header, JSON syntax, message shape, session, then dispatch.
  // Each failure answers and returns at once, so nothing reaches the desk until all of them have
  // passed. A missing version header is accepted.
  void Post(const httplib::Request& req, httplib::Response& res) {
    if (std::string v = req.get_header_value("MCP-Protocol-Version"); !v.empty() && !KnownVersion(v)) {
      SendJSON(res, 400, RpcError(nullptr, -32600, "Bad Request: 不支持的 MCP-Protocol-Version：" + v));
      return Log(req, "unsupported protocol version", res.status);
    }
    // With exceptions turned off, a syntax error comes back as a discarded value.
    json msg = json::parse(req.body, nullptr, false);
    if (msg.is_discarded()) {
      SendJSON(res, 400, RpcError(nullptr, -32700, "Parse error: 请求体不是有效的 JSON"));
      return Log(req, "parse error", res.status);
    }
    if (!msg.is_object()) {
      SendJSON(res, 400, RpcError(nullptr, -32600, "Invalid Request: 每个请求只能包含一个 JSON-RPC 对象"));
      return Log(req, "invalid request", res.status);
    }
    auto version = msg.find("jsonrpc");
    auto method = msg.find("method");
    auto id = msg.find("id");
    bool has_id = id != msg.end();
    // A version that is not a string compares unequal too. An id of null or 1.5 is refused, and
    // the error then carries a null id.
    if (version == msg.end() || *version != "2.0" || (method != msg.end() && !method->is_string()) ||
        (has_id && !id->is_string() && !id->is_number_integer())) {
      SendJSON(res, 400, RpcError(nullptr, -32600, "Invalid Request: 不是有效的 JSON-RPC 2.0 消息"));
      return Log(req, "invalid request", res.status);
    }
    // The reply uses a different JSON type from the request, so an integer id is carried across as
    // text, which keeps all its digits.
    Out rpc_id = has_id ? (id->is_string() ? Out(id->get<std::string>()) : Out::parse(id->dump())) : Out(nullptr);
    if (method == msg.end()) {
      // A client's answer to a server request; the sandbox sends none, so there is nothing to match.
      if (msg.contains("result") || msg.contains("error")) {
        res.status = 202;
        return Log(req, "response", res.status);
      }
      SendJSON(res, 400, RpcError(rpc_id, -32600, "Invalid Request: 缺少 method"));
      return Log(req, "invalid request", res.status);
    }
    std::string name = method->get<std::string>();
    std::string what = LogSafe(name);
    // An initialize without an id does not count: it is treated as a notification and creates no
    // session.
    bool initialize = has_id && name == "initialize";

    std::string session;
    // Runs before the notification branch, so a notification with an ended session also gets 404
    // and the client learns that it must initialize again.
    if (!opts.stateless && !initialize) {
      session = req.get_header_value("Mcp-Session-Id");
      if (session.empty()) {
        SendJSON(res, 400, RpcError(rpc_id, -32000, "Bad Request: 缺少 Mcp-Session-Id，请先 initialize"));
        return Log(req, what + " without session", res.status);
      }
      if (!HasSession(session)) {
        SendJSON(res, 404, RpcError(rpc_id, -32001, "Session not found: 会话不存在或已结束，请重新 initialize"));
        return Log(req, what + " unknown session", res.status);
      }
    }
    // Notifications are acknowledged without reaching Dispatch; a tools/call sent without an id
    // therefore runs no tool.
    if (!has_id) {
      res.status = 202;
      return Log(req, what, res.status);
    }

    static const json kNoParams = json::object();
    auto params = msg.find("params");
    Outcome out = Dispatch(name, params == msg.end() || params->is_null() ? kNoParams : *params);
    // A result here proves that Dispatch found params to be an object with a string name, so both
    // can be read without checking again.
    if (name == "tools/call" && out.result) {
      auto tool = params->find("name");
      what += " " + LogSafe(tool->get<std::string>());
    }
    Out reply = out.result ? RpcResult(rpc_id, std::move(*out.result)) : RpcError(rpc_id, out.code, out.message);
    // The id is issued only once the reply is ready, and reaches the client in this header alone.
    if (initialize && !opts.stateless) res.set_header("Mcp-Session-Id", NewSession());
    res.status = 200;
    if (opts.event_stream) {
      res.set_header("Cache-Control", "no-cache");
      // The blank line ends the event. The body holds this one message and is then complete, so no
      // stream stays open.
      res.set_content("event: message\ndata: " + Dump(reply) + "\n\n", "text/event-stream");
    } else {
      res.set_content(Dump(reply), "application/json");
    }
    Log(req, what, res.status);
  }

  void Delete(const httplib::Request& req, httplib::Response& res) {
    if (opts.stateless) {
      res.status = 405;
      res.set_header("Allow", "POST");
      res.set_content("无状态模式没有会话可结束", "text/plain; charset=utf-8");
      // The log gets a fixed word in place of the session id.
      return Log(req, "session", res.status);
    }
    std::string session = req.get_header_value("Mcp-Session-Id");
    if (session.empty()) {
      res.status = 400;
      res.set_content("缺少 Mcp-Session-Id", "text/plain; charset=utf-8");
    } else if (!EndSession(session)) {
      res.status = 404;
      res.set_content("会话不存在或已结束", "text/plain; charset=utf-8");
    } else {
      res.status = 200;
    }
    Log(req, "session", res.status);
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    // The match is exact, so a trailing slash gives 404; this case is not logged.
    if (req.path != opts.path) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    if (!Authorized(req)) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Bearer realm=\"order-sandbox\"");
      res.set_content(kUnauthorized, "application/json");
      return Log(req, "unauthorized", res.status);
    }
    if (req.method == "POST") return Post(req, res);
    if (req.method == "DELETE") return Delete(req, res);
    // No stream of server-initiated messages is offered.
    res.status = 405;
    res.set_header("Allow", opts.stateless ? "POST" : "POST, DELETE");
    res.set_content("method not allowed", "text/plain; charset=utf-8");
  }
};

// Every pattern matches any path, so Serve alone decides about paths. GET is registered too, so
// that it passes the token check and gets 405 with an Allow header.
McpHttpServer::McpHttpServer(HttpOptions opts, OrderDesk& desk) : impl_(std::make_unique<Impl>(std::move(opts), desk)) {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) { impl_->Serve(req, res); };
  auto& s = impl_->server;
  s.Post(".*", serve);
  s.Delete(".*", serve);
  s.Get(".*", serve);
  s.set_payload_max_length(impl_->opts.max_body);
  s.set_keep_alive_timeout(2);
  s.set_read_timeout(10);
  s.set_write_timeout(10);
  s.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
    // httplib calls this for error statuses, including those set by Serve; a body that is already
    // there must be kept.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 413) {
      res.set_content("请求体过大（上限 " + std::to_string(impl_->opts.max_body) + " 字节）",
                      "text/plain; charset=utf-8");
    } else {
      res.set_content("请求无法处理（HTTP " + std::to_string(res.status) + "）", "text/plain; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  // The reply is fixed text, so the exception's message does not reach the client.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("internal error", "text/plain; charset=utf-8");
  });
}

// The thread inside Listen must have returned before impl_ is freed, so an owner that runs Listen
// on another thread should call Stop and join it first.
McpHttpServer::~McpHttpServer() { Stop(); }

int McpHttpServer::Bind(int port) {
  // Clients keep the connection open between exchanges: answer without waiting for their ACK.
  impl_->server.set_tcp_nodelay(true);
  // The two library calls report differently, one with the port or -1 and the other with a bool;
  // both are mapped to the port or -1.
  if (port == 0) return impl_->server.bind_to_any_port("127.0.0.1");
  return impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks the calling thread, and needs a successful Bind beforehand.
bool McpHttpServer::Listen() { return impl_->server.listen_after_bind(); }

bool McpHttpServer::Running() const { return impl_->server.is_running(); }

void McpHttpServer::Stop() { impl_->server.stop(); }

}  // namespace zumira::sandbox
