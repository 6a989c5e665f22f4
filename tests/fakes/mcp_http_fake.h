// A scripted MCP server over streamable HTTP for tests: cpp-httplib on 127.0.0.1 with a port the
// system picks, recording every request; replies come from a handler (ScriptedMcp gives a small
// MCP server whose reply style is chosen by McpScript).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zumira::fakes {

struct McpHttpRequest {
  std::string method;  // "POST", "DELETE", …
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  // JSON-RPC fields of a POST body; rpc_id is set only when the message has an integer "id".
  std::string rpc_method;
  bool has_id = false;
  int64_t rpc_id = 0;
  std::string params;  // compact JSON of "params", empty when absent

  // Value of a header (any case), empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
};

struct McpHttpReply {
  int status = 200;
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Send the body, then keep the stream open (with comment lines) until the client leaves, the
  // fake stops, or ten seconds pass.
  bool hold_open = false;
};

class McpHttpFake {
 public:
  using Handler = std::function<McpHttpReply(const McpHttpRequest&)>;

  explicit McpHttpFake(Handler handler);
  ~McpHttpFake();
  McpHttpFake(const McpHttpFake&) = delete;
  McpHttpFake& operator=(const McpHttpFake&) = delete;

  int port() const;
  std::string URL(std::string_view path = "/mcp") const;
  std::vector<McpHttpRequest> Requests() const;
  // Requests of one HTTP method, in order.
  std::vector<McpHttpRequest> Requests(std::string_view method) const;
  void ClearRequests();
  void SetHandler(Handler handler);
  // Total time spent in the handler and in writing replies, and the number of requests.
  std::chrono::nanoseconds ServerTime() const;
  size_t RequestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct McpScript {
  enum class Replies { Json, Events, JsonInitThenEvents };
  Replies replies = Replies::Json;
  std::string session_id;       // sent with the reply to "initialize" when non-empty
  bool progress_first = false;  // an event stream starts with a progress notification
  bool split_data = false;      // the reply's JSON spread over two "data:" lines
  bool no_final_blank = false;  // the stream ends right after the reply's last data line
  bool hold_open = false;       // the stream stays open after the reply
  int notification_status = 202;

  McpScript& With(Replies r) {
    replies = r;
    return *this;
  }
  McpScript& Session(std::string id) {
    session_id = std::move(id);
    return *this;
  }
  McpScript& ProgressFirst() {
    progress_first = true;
    return *this;
  }
  McpScript& SplitData() {
    split_data = true;
    return *this;
  }
  McpScript& NoFinalBlank() {
    no_final_blank = true;
    return *this;
  }
  McpScript& HoldOpen() {
    hold_open = true;
    return *this;
  }
};

// Answers initialize, tools/list (echo, boom) and tools/call (echo: its arguments as text; boom:
// an error result); notifications get notification_status; DELETE gets 200.
McpHttpFake::Handler ScriptedMcp(McpScript script);

// The body of an event stream carrying one JSON-RPC message as it is (one "data:" line).
std::string SseEvent(std::string_view json);

}  // namespace zumira::fakes
