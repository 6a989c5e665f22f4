// MCP over streamable HTTP for the order tools: one JSON-RPC message per POST, answered as one
// JSON object or as an event stream; sessions issued at initialize and ended by DELETE; every
// request needs the bearer token. Listens on 127.0.0.1 only.
#pragma once

#include <memory>
#include <string>

#include "orders.h"

namespace zumira::sandbox {

struct HttpOptions {
  std::string token;          // the bearer token every request must carry
  bool event_stream = false;  // answer requests as text/event-stream instead of JSON
  bool stateless = false;     // issue and require no session ids
  std::string path = "/order/user/mcp";
  size_t max_body = 1 << 20;   // larger request bodies get 413
  size_t max_sessions = 1024;  // beyond this the oldest session is dropped
  bool log = true;             // one line per message on standard error
};

class McpHttpServer {
 public:
  McpHttpServer(HttpOptions opts, OrderDesk& desk);
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Binds 127.0.0.1:port (0: the system picks); the bound port, or -1.
  int Bind(int port);
  // Serves until Stop; false when serving failed.
  bool Listen();
  // True once Listen accepts connections; a Stop before that would be lost.
  bool Running() const;
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool ConstantTimeEqual(const std::string& a, const std::string& b);

}  // namespace zumira::sandbox
