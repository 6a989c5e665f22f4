#include "fakes/loopback_server.h"

#include <chrono>

namespace zumira::fakes {

int StartLoopback(httplib::Server& server, std::thread& thread) {
  // Clients keep connections between exchanges: answer without waiting for their ACK.
  server.set_tcp_nodelay(true);
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return port;
  thread = std::thread([&server] { server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

void StopLoopback(httplib::Server& server, std::thread& thread) {
  server.stop();
  if (thread.joinable()) thread.join();
}

}  // namespace zumira::fakes
