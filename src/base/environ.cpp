/*
 * Wraps the C environment calls in one process-wide mutex and returns copies, so a result stays
 * valid after a later set. The lock orders only callers of these functions; code that calls getenv
 * or setenv directly is not held back by it.
 */
#include "base/environ.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace zumira::base {
namespace {
// The function-local static is built on first use, so callers that run during static
// initialisation find it ready.
std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

std::optional<std::string> LookupEnv(std::string_view name) {
  std::lock_guard lock(EnvMutex());
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string Getenv(std::string_view name) { return LookupEnv(name).value_or(""); }

Status Setenv(std::string_view name, std::string_view value) {
  std::string n(name);
  // c_str() ends at the first NUL, so without this check "A\0B" would set the variable A.
  if (n.empty() || n.find('=') != std::string::npos || n.find('\0') != std::string::npos) {
    return Fail("setenv: invalid argument");
  }
  if (value.find('\0') != std::string_view::npos) return Fail("setenv: invalid argument");
  std::lock_guard lock(EnvMutex());
  if (::setenv(n.c_str(), std::string(value).c_str(), 1) != 0)
    return Fail(std::string("setenv: ") + std::strerror(errno));
  return Ok();
}

Status Unsetenv(std::string_view name) {
  std::lock_guard lock(EnvMutex());
  if (::unsetenv(std::string(name).c_str()) != 0) return Fail(std::string("unsetenv: ") + std::strerror(errno));
  return Ok();
}

std::vector<std::string> Environ() {
  std::lock_guard lock(EnvMutex());
  std::vector<std::string> out;
  // environ can be null, for instance after clearenv().
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace zumira::base
