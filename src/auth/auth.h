// Browser login for the order service's token, logout, and the check that a stored token works.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"

namespace zumira::auth {

// Runs the loopback callback server, opens the browser on its login address and waits (at most
// 300 seconds, or until ctx ends) for the login site to post the token back; the token goes into
// dir's .env and the process environment. After success the server keeps answering for 120
// seconds on a background thread.
base::Status Login(const base::Context& ctx, const config::Config* cfg, const std::string& dir);

struct ManualLogin;
// Login for a user who may have no browser here (a server reached over SSH): when the browser
// cannot be opened, `manual` gets the login address and the wait for the callback goes on.
base::Status Login(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                   std::function<void(const ManualLogin&)> manual);
// The lines that tell the user to open the login address by hand while Login keeps waiting.
std::string manualLoginText(const ManualLogin& m);

// Removes the token from dir's .env and from the process environment.
base::Status Logout(const config::Config* cfg, const std::string& dir);

// Opens a session with the order service and lists its tools; an expired or invalid token comes
// back wrapped by TokenInvalidError. Nothing to check (no error) without the order service.
base::Status VerifyZumiraToken(const base::Context& ctx, const config::Config* cfg, const std::string& dir);

// How long HasWorkingLogin waits for the order service.
inline constexpr std::chrono::seconds kWorkingLoginCheck{15};

// Whether a new login would be needless: a token is stored and the order service accepts it.
// A check that fails for any reason (no token, rejected, service unreachable) says no, so that a
// login is never held back by it.
bool HasWorkingLogin(const base::Context& ctx, const config::Config* cfg, const std::string& dir);

}  // namespace zumira::auth
