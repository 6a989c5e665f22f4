// URL parsing (scheme, host without brackets, port, path, query) and loopback tests.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zumira::net {

struct URL {
  std::string scheme;
  std::string host;  // as written (case kept), IPv6 without brackets
  std::string port;  // empty when not written
  std::string path;
  std::string query;
};

base::Result<URL> ParseURL(std::string_view text);
// "localhost", names under ".localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);
// Percent-encodes for a query component (application/x-www-form-urlencoded: space as '+').
std::string QueryEscape(std::string_view s);

}  // namespace zumira::net
