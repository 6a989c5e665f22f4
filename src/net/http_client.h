// HTTP client over libcurl: one exchange per call, streamed bodies through callbacks, a time
// limit per exchange, cancellation through a Context, and the usual proxy variables.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "net/header_fields.h"

namespace zumira::net {

// Largest reply body of an exchange that does not set its own limit, counted after decompression.
inline constexpr size_t kDefaultMaxBodyBytes = 32 << 20;
// A reply with an error status is read this far; the rest is dropped without an error.
inline constexpr size_t kMaxErrorBodyBytes = 64 << 10;
// Low-speed cutoff: once the reply's head has begun, fewer than kLowSpeedBytes of body within any
// kLowSpeedWindow fail the exchange (a 1-byte-per-second trickle fails after the first window,
// however long its head).
inline constexpr std::chrono::milliseconds kLowSpeedWindow{40000};
inline constexpr size_t kLowSpeedBytes = 64;

// Ordered header list; Set replaces an earlier header of the same name (ASCII case-insensitive)
// in place and stores the name in canonical form ("content-type" -> "Content-Type").
class Headers {
 public:
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  // First value of the header, empty when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const HeaderFields& entries() const { return entries_; }

 private:
  HeaderFields entries_;
};

// "content-type" -> "Content-Type", "mcp-session-id" -> "Mcp-Session-Id".
std::string CanonicalHeaderKey(std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // The whole exchange, reading the body included; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Off: a redirect is the answer itself. On, a redirect to another origin (scheme, host, port)
  // is refused when the request has a body or headers other than the generic ones (Accept,
  // Accept-Encoding, Accept-Language, Content-Type, User-Agent).
  bool follow_redirects = true;
  // Longest reply body accepted (after decompression); a longer one fails the exchange.
  size_t max_body = kDefaultMaxBodyBytes;
  // The low-speed cutoff; tests shorten it.
  std::chrono::milliseconds low_speed_window = kLowSpeedWindow;
  size_t low_speed_bytes = kLowSpeedBytes;
};

struct ResponseHead {
  int status = 0;
  Headers headers;
};

struct Response {
  ResponseHead head;
  std::string body;
};

// Called once when the head has arrived, also when reading the body then fails; return false to
// stop without reading the body.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called for every piece of the body as it arrives; return false to stop reading (no error).
using BodyHandler = std::function<bool(std::string_view)>;

// Sends the request and streams the reply. Errors: transport failures in libcurl's words
// (prefixed with the method and URL), the context's error when it ended, the time limit, the
// body limit, the low-speed cutoff, or a refused redirect.
base::Status Stream(const base::Context& ctx, const Request& req, const HeadHandler& on_head,
                    const BodyHandler& on_body);

// Sends the request and reads the whole body.
base::Result<Response> Do(const base::Context& ctx, const Request& req);

// The proxy for a URL from HTTPS_PROXY / HTTP_PROXY / NO_PROXY (either case), empty for none.
// Loopback hosts never use a proxy.
std::string ProxyForURL(std::string_view url);

}  // namespace zumira::net
