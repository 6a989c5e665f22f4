/*
 * Splits URLs with libcurl's URL API and adds text helpers that need no curl handle. ParseURL
 * holds one handle for the whole call and frees it on failure and success alike. Hosts are judged
 * by spelling alone, without a name lookup.
 */
#include "net/url.h"

#include <curl/curl.h>

#include "base/strings.h"

namespace zumira::net {
namespace {

std::string Part(CURLU* u, CURLUPart part) {
  char* v = nullptr;
  // A component the URL lacks becomes "", so an unwritten port stays empty.
  if (curl_url_get(u, part, &v, 0) != CURLUE_OK || !v) return "";
  std::string out(v);
  curl_free(v);
  return out;
}

}  // namespace

base::Result<URL> ParseURL(std::string_view text) {
  CURLU* u = curl_url();
  if (!u) return base::Fail("parse url: out of memory");
  // The flag admits schemes that curl has no support for.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return base::Fail(std::string("parse ") + base::Quote(text) + ": " + curl_url_strerror(rc));
  }
  URL out{Part(u, CURLUPART_SCHEME), Part(u, CURLUPART_HOST), Part(u, CURLUPART_PORT), Part(u, CURLUPART_PATH),
          Part(u, CURLUPART_QUERY)};
  curl_url_cleanup(u);
  // "[::1]" becomes "::1", the spelling IsLoopbackHost compares with.
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  std::string h = base::ToLowerASCII(host);
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1") return true;
  // The character test turns away names such as "127.example.com".
  return h.starts_with("127.") && h.find_first_not_of("0123456789.") == std::string::npos;
}

std::string QueryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the table index in 0 to 15: 0xC3 gives "%C3".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace zumira::net
