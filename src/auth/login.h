// The pieces of a login attempt, with the time limits and the browser opener as parameters.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"

namespace zumira::auth {

// What a user needs to open the login address by hand: the address, its port (for a port forward)
// and why the browser could not open it.
struct ManualLogin {
  std::string url;
  int port = 0;
  base::Error reason;
};
using ManualLoginFunc = std::function<void(const ManualLogin&)>;

struct LoginOptions {
  std::chrono::milliseconds timeout{300000};  // waiting for the callback
  std::chrono::milliseconds linger{120000};   // the server keeps answering after success
  std::chrono::milliseconds grace{3000};      // shutdown waits this long for requests in progress
  // Opens the file URL of the page that forwards to the login address; browser::Open when empty.
  std::function<base::Status(const std::string& url)> open;
  // Set: a browser that cannot be started, or (with browser::Open) one that then ends with a
  // failure, is reported here once and the attempt keeps waiting for the callback. Empty: a
  // browser that cannot be started ends the attempt with the address in the error.
  ManualLoginFunc manual;
};

// The options Login uses: the defaults above, with the callback wait taken from
// ZUMIRA_LOGIN_TIMEOUT_MS when that holds a positive number of milliseconds (read once; meant for
// tests that need an attempt to time out quickly).
const LoginOptions& defaultLoginOptions();

base::Status loginWith(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                       const LoginOptions& opts);

// 16 bytes from getrandom as 32 lower-case hexadecimal digits.
base::Result<std::string> newSessionID();
// "http://127.0.0.1:<port>/cli?auth=login&cli_session=<id>&redirect_url=<callback address>".
std::string buildLoginURL(int port, const std::string& session_id);

}  // namespace zumira::auth
