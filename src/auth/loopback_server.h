// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks: a thread per connection, at
// most max_connections of them at once (further peers wait in the listen queue), one request per
// connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "auth/http_connection.h"
#include "base/result.h"

namespace zumira::auth {

struct serverLimits {
  connectionLimits connection;
  size_t max_connections = 32;
};

class loopbackServer : public std::enable_shared_from_this<loopbackServer> {
 public:
  // Listens and starts accepting on a background thread.
  static base::Result<std::shared_ptr<loopbackServer>> Start(serverLimits limits, httpHandler handler);
  ~loopbackServer();
  loopbackServer(const loopbackServer&) = delete;
  loopbackServer& operator=(const loopbackServer&) = delete;

  int port() const { return port_; }
  // Stops accepting and waits up to grace for the connections in progress; those still open after
  // that are cut off (their threads end on their own soon after).
  void Shutdown(std::chrono::milliseconds grace);
  // True once accepting has stopped and every connection has ended.
  bool Stopped() const;

 private:
  loopbackServer(serverLimits limits, httpHandler handler) : limits_(limits), handler_(std::move(handler)) {}
  void AcceptLoop();
  void Serve(int fd);

  const serverLimits limits_;
  const httpHandler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a byte on the pipe ends the accept loop
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::set<int> open_;  // connections being served
  bool stopping_ = false;
  bool accepting_ = true;
};

}  // namespace zumira::auth
