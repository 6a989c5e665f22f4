// The loopback HTTP server of a login attempt: /cli sends the browser on to the login site, and
// /callback takes the site's answer (a token or an error). Only requests to 127.0.0.1:<port> are
// served, cross-origin requests only from the login site's origin, and only an answer carrying the
// attempt's session counts: the first such answer is the attempt's one result. Every other request
// is replied to and changes nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "net/server/loopback_server.h"

namespace zumira::auth {

inline constexpr size_t kCallbackBodyLimit = 1 << 20;
// How long a shutdown waits for requests in progress.
inline constexpr std::chrono::milliseconds kShutdownGrace{3000};

// Exactly one of token and err is set.
struct callbackResult {
  std::string token;
  std::optional<base::Error> err;
};

class callbackServer {
 public:
  // Listens on 127.0.0.1 with a port the system picks and serves on a background thread.
  // auth_base_url: where GET /cli redirects to (its "/cli" page). limits: deadlines and caps per
  // connection and the number of connections served at once.
  static base::Result<std::unique_ptr<callbackServer>> Start(std::string session_id, std::string auth_base_url,
                                                             net::server::serverLimits limits = {});

  // Shuts down with the usual grace unless a shutdown was already asked for or scheduled.
  ~callbackServer();
  callbackServer(const callbackServer&) = delete;
  callbackServer& operator=(const callbackServer&) = delete;

  int port() const;
  // The result handed over, if any yet.
  std::optional<callbackResult> Result() const;
  // Waits for the result; nothing when ctx ends first.
  std::optional<callbackResult> Wait(const base::Context& ctx) const;

  // Stops accepting connections and waits up to grace for requests in progress; those still open
  // after that are cut off. Only the first call does anything.
  void Shutdown(std::chrono::milliseconds grace) const;
  // The same after delay, on a detached thread (harmless when the process exits first).
  void ShutdownAfter(std::chrono::milliseconds delay, std::chrono::milliseconds grace) const;
  // True once accepting has stopped and every connection has ended.
  bool Stopped() const;

  struct State;

 private:
  explicit callbackServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace zumira::auth
