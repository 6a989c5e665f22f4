/*
 * Runs one detached thread that accepts and one more for each connection. Each thread holds a
 * shared pointer to the server, so the object outlives them all. mu_ guards the connection table,
 * live_ and the stop flags, and cv_ is signalled when a connection stops working or ends, or the
 * server stops. Shutdown wakes the accept loop through the pipe, then waits for the table to
 * empty.
 */
#include "net/server/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/format.h"

namespace zumira::net::server {

base::Result<std::shared_ptr<loopbackServer>> loopbackServer::Start(serverLimits limits, httpHandler handler) {
  std::shared_ptr<loopbackServer> srv(new loopbackServer(limits, std::move(handler)));
  auto fail = [](const char* what) {
    return base::Fail(base::Format("listen tcp 127.0.0.1:0: %s: %s", what, std::strerror(errno)));
  };
  if (::pipe2(srv->wake_, O_CLOEXEC) != 0) return fail("pipe");
  srv->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (srv->listen_fd_ < 0) return fail("socket");
  sockaddr_in addr{};
  // Port 0 lets the system choose; getsockname below reads back the number it chose.
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(srv->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(srv->listen_fd_, SOMAXCONN) != 0) return fail("listen");
  if (::getsockname(srv->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");
  srv->port_ = ntohs(addr.sin_port);
  try {
    std::thread([srv] { srv->AcceptLoop(); }).detach();
  } catch (const std::exception& e) {
    return base::Fail(base::Format("listen tcp 127.0.0.1:0: %s", e.what()));
  }
  return srv;
}

loopbackServer::~loopbackServer() {
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

// With a limit of 32 and 32 live, cutting one leaves 31, so the new peer fits at once, though the
// old thread may still be ending. The map is ordered by rising id, so the first match is the
// oldest.
bool loopbackServer::MakeRoom() {
  if (live_ < limits_.max_connections) return true;
  for (auto& [id, c] : open_) {
    if (c.working || c.cut) continue;
    ::shutdown(c.fd, SHUT_RDWR);
    c.cut = true;
    --live_;
    return true;
  }
  return false;
}

void loopbackServer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte is never read, so the pipe stays readable and a stop is noticed even if it was
    // requested while the loop was busy elsewhere.
    if (p[1].revents) break;
    {
      // A peer is waiting: room is made for it (or awaited) only now.
      std::unique_lock lock(mu_);
      // stopping_ is tested first, so no connection is cut to make room once the server is
      // stopping.
      cv_.wait(lock, [&] { return stopping_ || MakeRoom(); });
      if (stopping_) break;
    }
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or an aborted peer: try again shortly.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint64_t id;
    {
      std::lock_guard lock(mu_);
      id = next_id_++;
      // Entered before the thread starts, so Serve finds its entry; if the thread cannot start,
      // the catch undoes this.
      open_.emplace(id, connection{fd});
      ++live_;
    }
    try {
      std::thread([self = shared_from_this(), id, fd] { self->Serve(id, fd); }).detach();
    } catch (const std::exception&) {
      std::lock_guard lock(mu_);
      open_.erase(id);
      --live_;
      ::close(fd);
    }
  }
  std::lock_guard lock(mu_);
  ::close(listen_fd_);
  // Keeps the destructor from closing the same descriptor number again.
  listen_fd_ = -1;
  accepting_ = false;
  cv_.notify_all();
}

void loopbackServer::Serve(uint64_t id, int fd) {
  auto working = [this, id](bool on) {
    std::lock_guard lock(mu_);
    if (auto it = open_.find(id); it != open_.end()) it->second.working = on;
    if (!on) cv_.notify_all();  // drainable again
  };
  try {
    serveConnection(fd, limits_.connection, handler_, working);
  } catch (...) {
    // A handler that throws loses its reply; the connection is closed below all the same.
  }
  std::lock_guard lock(mu_);
  if (auto it = open_.find(id); it != open_.end()) {
    // MakeRoom already took a cut connection off the count, so subtracting again would let in too
    // many.
    if (!it->second.cut) --live_;
    open_.erase(it);
  }
  ::close(fd);  // under the lock, so that Shutdown never cuts off a descriptor reused since
  cv_.notify_all();
}

void loopbackServer::Shutdown(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  if (!stopping_) {
    stopping_ = true;
    char b = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
    cv_.notify_all();
  }
  // Waits for the accept loop as well, since it may still be adding a connection it has just
  // accepted.
  cv_.wait_for(lock, grace, [&] { return !accepting_ && open_.empty(); });
  // Only ends the traffic, which wakes threads waiting on the socket; each thread still closes its
  // own descriptor and removes its entry.
  for (const auto& [id, c] : open_) ::shutdown(c.fd, SHUT_RDWR);
}

bool loopbackServer::Stopped() const {
  std::lock_guard lock(mu_);
  return !accepting_ && open_.empty();
}

}  // namespace zumira::net::server
