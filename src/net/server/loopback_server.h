// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks: a thread per connection, one
// request per connection, at most max_connections at once. A new peer beyond that takes the place
// of the oldest connection that only waits on its peer (reading its request, or draining after
// the reply), so idle and half-sent connections cannot keep a real request out; only when every
// connection is doing work does a new peer wait in the listen queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "net/server/http_connection.h"

namespace zumira::net::server {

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
  void Serve(uint64_t id, int fd);
  // Under mu_: whether a new connection fits, cutting off the oldest waiting one to make room.
  bool MakeRoom();

  struct connection {
    int fd;
    bool working = false;  // doing the handler's work: never cut off to make room
    bool cut = false;      // cut off to make room; its thread is ending
  };

  const serverLimits limits_;
  const httpHandler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a byte on the pipe ends the accept loop
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, connection> open_;  // connections being served, oldest first
  uint64_t next_id_ = 0;
  size_t live_ = 0;  // open_ less those cut off
  bool stopping_ = false;
  bool accepting_ = true;
};

}  // namespace zumira::net::server
