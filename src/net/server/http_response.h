// A reply of the loopback server, and its bytes on the wire: always with its length and
// "Connection: close", since every connection carries one request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zumira::net::server {

struct httpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Replaces any field of that name.
  void Set(const std::string& name, std::string value);
  // Status, body and its "Content-Type" at once.
  void Content(int code, std::string text, std::string content_type);
};

// The status line, the header fields, "Content-Length" (not for 1xx, 204 and 304), "Connection:
// close", and the body unless head_only (the reply to a HEAD request).
std::string serializeResponse(const httpResponse& res, bool head_only);

// "OK", "Not Found", ...; "Unknown" for a code without a text here.
std::string_view statusText(int status);

}  // namespace zumira::net::server
