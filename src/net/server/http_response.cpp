/*
 * Holds a reply as status, fields and body, and turns it into the bytes to send. serializeResponse
 * writes the framing fields itself, from the status and the body, so handlers need not set them.
 */
#include "net/server/http_response.h"

#include "base/strings.h"

namespace zumira::net::server {

void httpResponse::Set(const std::string& name, std::string value) {
  // Removes every match, whatever its letter case, so the name ends up once, at the end of the
  // list.
  std::erase_if(headers, [&](const auto& h) { return base::EqualFoldASCII(h.first, name); });
  headers.emplace_back(name, std::move(value));
}

void httpResponse::Content(int code, std::string text, std::string content_type) {
  status = code;
  body = std::move(text);
  Set("Content-Type", std::move(content_type));
}

std::string_view statusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string serializeResponse(const httpResponse& res, bool head_only) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(statusText(res.status)) + "\r\n";
  for (const auto& [k, v] : res.headers) {
    // Both are written below; passing on a handler's own value could contradict the real length or
    // the closing of the connection.
    if (base::EqualFoldASCII(k, "Content-Length") || base::EqualFoldASCII(k, "Connection")) continue;
    out.append(k).append(": ").append(v).append("\r\n");
  }
  // These statuses carry no body, so one that was set is dropped. A HEAD reply still states the
  // length of the body it leaves out.
  bool no_body = res.status < 200 || res.status == 204 || res.status == 304;
  if (!no_body) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!no_body && !head_only) out += res.body;
  return out;
}

}  // namespace zumira::net::server
