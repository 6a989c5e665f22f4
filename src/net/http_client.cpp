#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "net/url.h"

namespace zumira::net {
namespace {

// Connections, DNS answers and TLS sessions are shared by every exchange of the process, so that
// the many short exchanges of an MCP session or a tool loop reuse one connection instead of
// paying a TCP and TLS handshake each.
struct SharedCache {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

SharedCache* g_cache = nullptr;

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<SharedCache*>(user)->locks[data].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) { static_cast<SharedCache*>(user)->locks[data].unlock(); }

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Lives as long as the process: exchanges on other threads may still use it at exit.
    auto* cache = new SharedCache;
    cache->share = curl_share_init();
    if (!cache->share) return;
    curl_share_setopt(cache->share, CURLSHOPT_LOCKFUNC, LockShared);
    curl_share_setopt(cache->share, CURLSHOPT_UNLOCKFUNC, UnlockShared);
    curl_share_setopt(cache->share, CURLSHOPT_USERDATA, cache);
    curl_share_setopt(cache->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(cache->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(cache->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    g_cache = cache;
  });
}

// Owners of libcurl's handles.
struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

void Append(HeaderList& list, const std::string& line) {
  // libcurl returns the list's head (new only for the first entry), or null leaving it unchanged.
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head != nullptr && head != list.get()) {
    (void)list.release();
    list.reset(head);
  }
}

struct Exchange {
  const base::Context* ctx = nullptr;
  const Request* req = nullptr;
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  CURL* curl = nullptr;
  bool guard_origin = false;  // a redirect to another origin is refused
  ResponseHead head;
  bool head_done = false;
  bool head_complete = false;  // the blank line after a final (not 1xx) head has arrived
  bool stopped = false;        // a handler asked to stop, or an error body was cut; not an error
  bool cancelled = false;
  bool too_large = false;
  bool too_slow = false;
  std::string refused_redirect;  // the error of a refused redirect
  size_t body_bytes = 0;         // of the current reply, after decompression
  // Low-speed cutoff: the window opens with the first byte of a head; only body bytes count, so a
  // long head cannot carry a trickling body through its first window.
  bool begun = false;
  size_t received = 0;
  size_t window_base = 0;
  std::chrono::steady_clock::time_point window_start;
};

void CountReceived(Exchange* ex, size_t body_bytes) {
  if (!ex->begun) {
    ex->begun = true;
    ex->window_start = std::chrono::steady_clock::now();
  }
  ex->received += body_bytes;
}

// Headers that say nothing of the user and may follow a redirect anywhere.
bool GenericHeader(std::string_view name) {
  for (std::string_view g : {"Accept", "Accept-Encoding", "Accept-Language", "Content-Type", "User-Agent"}) {
    if (base::EqualFoldASCII(name, g)) return true;
  }
  return false;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
  std::string HostPort() const {
    return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  }
};

// The origin of location resolved against base; nothing when either does not parse.
std::optional<Origin> OriginOf(const char* base, std::string_view location) {
  UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  if (!location.empty() && curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Origin o;
  for (auto [part, out, flags] : {std::tuple{CURLUPART_SCHEME, &o.scheme, 0u}, std::tuple{CURLUPART_HOST, &o.host, 0u},
                                  std::tuple{CURLUPART_PORT, &o.port, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, flags) != CURLUE_OK) return std::nullopt;
    *out = base::ToLowerASCII(text);
    curl_free(text);
  }
  return o;
}

// At the end of a redirect's head: refuses it (false) when it leaves the origin of a guarded
// request, before libcurl sends anything there.
bool RedirectAllowed(Exchange* ex) {
  int status = ex->head.status;
  if (!ex->guard_origin || !ex->req->follow_redirects || status < 300 || status > 399 || status == 304) return true;
  std::string location = ex->head.headers.Get("Location");
  if (location.empty()) return true;
  char* current = nullptr;
  curl_easy_getinfo(ex->curl, CURLINFO_EFFECTIVE_URL, &current);
  if (current == nullptr) current = const_cast<char*>(ex->req->url.c_str());
  auto from = OriginOf(current, "");
  auto to = OriginOf(current, location);
  if (from && to && *from == *to) return true;
  ex->refused_redirect =
      base::Format("redirect from %s to %s refused: the request carries configured headers or a body",
                   from ? from->HostPort() : std::string(current), to ? to->HostPort() : location);
  ex->head_complete = false;
  return false;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  CountReceived(ex, 0);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head (after 1xx or a redirect) starts over.
    ex->head = ResponseHead{};
    ex->head_complete = false;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) ex->head.status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  if (line.empty()) {
    ex->head_complete = ex->head.status >= 200;
    if (!RedirectAllowed(ex)) return 0;
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    ex->head.headers.Add(base::TrimView(line.substr(0, colon)), base::TrimView(line.substr(colon + 1)));
  }
  return size * n;
}

// RFC 9110 token characters.
bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// No control characters but horizontal tab.
bool ValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool DeliverHead(Exchange* ex) {
  if (ex->head_done) return !ex->stopped;
  ex->head_done = true;
  if (ex->on_head && *ex->on_head && !(*ex->on_head)(ex->head)) ex->stopped = true;
  return !ex->stopped;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  CountReceived(ex, size * n);
  if (!DeliverHead(ex)) return 0;
  std::string_view chunk(data, size * n);
  bool error_status = ex->head.status >= 400;
  size_t limit = error_status ? std::min(ex->req->max_body, kMaxErrorBodyBytes) : ex->req->max_body;
  bool cut = false;
  if (chunk.size() > limit - std::min(limit, ex->body_bytes)) {
    // An error body is cut and the status stays the answer; any other body fails the exchange.
    if (!error_status) {
      ex->too_large = true;
      return 0;
    }
    chunk = chunk.substr(0, limit - std::min(limit, ex->body_bytes));
    cut = true;
  }
  ex->body_bytes += chunk.size();
  if (ex->on_body && *ex->on_body && !chunk.empty() && !(*ex->on_body)(chunk)) cut = true;
  if (cut) {
    ex->stopped = true;
    return 0;
  }
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->ctx->Done()) {
    ex->cancelled = true;
    return 1;
  }
  auto window = ex->req->low_speed_window;
  if (ex->begun && window.count() > 0) {
    auto now = std::chrono::steady_clock::now();
    if (now - ex->window_start >= window) {
      if (ex->received - ex->window_base < ex->req->low_speed_bytes) {
        ex->too_slow = true;
        return 1;
      }
      ex->window_start = now;
      ex->window_base = ex->received;
    }
  }
  return 0;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    upper = c == '-';
  }
  return out;
}

void Headers::Set(std::string_view name, std::string_view value) {
  std::string key = CanonicalHeaderKey(name);
  if (std::string* v = FindHeader(entries_, key)) {
    *v = std::string(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::string(value));
}

void Headers::Add(std::string_view name, std::string_view value) {
  entries_.emplace_back(CanonicalHeaderKey(name), std::string(value));
}

std::string Headers::Get(std::string_view name) const {
  const std::string* v = FindHeader(entries_, name);
  return v ? *v : "";
}

bool Headers::Has(std::string_view name) const { return FindHeader(entries_, name) != nullptr; }

std::string ProxyForURL(std::string_view url) {
  auto parsed = ParseURL(url);
  if (!parsed) return "";
  std::string host = base::ToLowerASCII(parsed->host);
  if (IsLoopbackHost(host)) return "";
  auto env2 = [](const char* upper, const char* lower) {
    std::string v = base::Getenv(upper);
    if (v.empty()) v = base::Getenv(lower);
    return base::Trim(v);
  };
  std::string no_proxy = env2("NO_PROXY", "no_proxy");
  if (no_proxy == "*") return "";
  for (auto& raw : base::Split(no_proxy, ",")) {
    std::string entry = base::ToLowerASCII(base::Trim(raw));
    if (entry.empty()) continue;
    size_t colon = entry.rfind(':');
    if (colon != std::string::npos && entry.find(']') == std::string::npos && entry.find(':') == colon) {
      if (entry.substr(colon + 1) != parsed->port) continue;
      entry = entry.substr(0, colon);
    }
    if (!entry.empty() && entry[0] == '.') entry = entry.substr(1);
    if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return "";
  }
  std::string scheme = base::ToLowerASCII(parsed->scheme);
  if (scheme == "https") return env2("HTTPS_PROXY", "https_proxy");
  if (scheme == "http") return env2("HTTP_PROXY", "http_proxy");
  return "";
}

namespace {

// Refuses a request that must not be sent: the context has ended, or a header name or value
// would let a value add header lines of its own. The value is never quoted: it may be a secret.
base::Status CheckRequest(const base::Context& ctx, const Request& req) {
  if (auto err = ctx.Err()) return base::Fail(base::MakeError("%s %q: %w", req.method, req.url, *err));
  for (const auto& [k, v] : req.headers.entries()) {
    if (!ValidHeaderName(k)) {
      return base::Fail(base::MakeError("%s %q: invalid header field name %q", req.method, req.url, k));
    }
    if (!ValidHeaderValue(v)) {
      return base::Fail(base::MakeError("%s %q: invalid header field value for %q", req.method, req.url, k));
    }
  }
  return base::Ok();
}

// A request with a body or with headers other than the generic ones stays on its origin.
bool GuardsOrigin(const Request& req) {
  if (!req.body.empty()) return true;
  for (const auto& [k, v] : req.headers.entries()) {
    if (!GenericHeader(k)) return true;
  }
  return false;
}

HeaderList HeaderLines(const Request& req) {
  HeaderList hdrs;
  for (const auto& [k, v] : req.headers.entries()) {
    std::string line = k;  // "Name;" sends a header with an empty value, "Name:" would drop it
    line += v.empty() ? ";" : ": ";
    line += v;
    Append(hdrs, line);
  }
  // libcurl adds "Expect: 100-continue" for large bodies; servers here never expect it.
  Append(hdrs, "Expect:");
  if (!req.headers.Has("Accept")) Append(hdrs, "Accept: */*");
  return hdrs;
}

// Where to, how, with which headers and body, through which proxy.
void SetRequestOptions(CURL* curl, const Request& req, curl_slist* hdrs) {
  if (g_cache) curl_easy_setopt(curl, CURLOPT_SHARE, g_cache->share);
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed as browsers do (303, and 301/302 after a POST, continue with GET;
  // 307/308 repeat the request); an Authorization header never goes on to another host, and a
  // request with a body or configured headers never goes to another origin (RedirectAllowed).
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (req.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
  }
  // libcurl keeps its own copy of the text.
  std::string proxy = ProxyForURL(req.url);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
}

// The reply's head and body, and the progress checks (cancellation, low-speed cutoff), go to ex.
void SetCallbacks(CURL* curl, Exchange* ex) {
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, ex);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, ex);
}

// The exchange's time limit: the request's, or the context's deadline when that comes first.
// Returns true when the deadline sets it.
bool SetTimeLimit(CURL* curl, const base::Context& ctx, const Request& req) {
  long timeout_ms = static_cast<long>(req.timeout.count());
  bool deadline_limits = false;
  if (auto dl = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - base::Clock::now()).count();
    if (left < 1) left = 1;
    if (timeout_ms == 0 || left <= timeout_ms) {
      timeout_ms = static_cast<long>(left);
      deadline_limits = true;
    }
  }
  if (timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  return deadline_limits;
}

// Runs the exchange; the final head reaches the caller also when only the body failed.
CURLcode Perform(Exchange* ex) {
  CURLcode rc = curl_easy_perform(ex->curl);
  if (rc == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &code);
    ex->head.status = static_cast<int>(code);
    DeliverHead(ex);
  } else if (ex->head_complete && !ex->cancelled && ex->refused_redirect.empty()) {
    // The head came whole before the body failed (an error status whose body never arrived):
    // the caller still learns the status; the error returned says what went wrong after it.
    DeliverHead(ex);
  }
  return rc;
}

// The exchange's status from how it ended, first cause first.
base::Status Outcome(const Exchange& ex, CURLcode rc, bool deadline_limits) {
  const Request& req = *ex.req;
  if (!ex.refused_redirect.empty())
    return base::Fail(base::MakeError("%s %q: %s", req.method, req.url, ex.refused_redirect));
  if (ex.too_large) {
    return base::Fail(base::MakeError("%s %q: reply body larger than %d bytes", req.method, req.url, req.max_body));
  }
  if (ex.too_slow) {
    return base::Fail(base::MakeError("%s %q: reply slower than %d bytes in %d ms (low-speed cutoff)", req.method,
                                      req.url, req.low_speed_bytes, req.low_speed_window.count()));
  }
  if (rc == CURLE_OK || (ex.stopped && rc == CURLE_WRITE_ERROR)) return base::Ok();
  // curl's timer may fire a moment before the context sees its deadline pass.
  const base::Context& ctx = *ex.ctx;
  if (ex.cancelled || (rc == CURLE_OPERATION_TIMEDOUT && (ctx.Done() || deadline_limits))) {
    auto err = ctx.Err().value_or(ex.cancelled ? base::ErrCanceled() : base::ErrDeadlineExceeded());
    return base::Fail(base::MakeError("%s %q: %w", req.method, req.url, err));
  }
  std::string why = curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) why = "time limit exceeded (" + why + ")";
  return base::Fail(base::MakeError("%s %q: %s", req.method, req.url, why));
}

}  // namespace

base::Status Stream(const base::Context& ctx, const Request& req, const HeadHandler& on_head,
                    const BodyHandler& on_body) {
  GlobalInit();
  if (auto st = CheckRequest(ctx, req); !st) return st;
  EasyHandle curl(curl_easy_init());
  // Without libcurl the failure text names the package to install.
  if (!curl) return base::Fail(std::string("curl_easy_init failed: ") + curl_easy_strerror(CURLE_FAILED_INIT));
  Exchange ex;
  ex.ctx = &ctx;
  ex.req = &req;
  ex.on_head = &on_head;
  ex.on_body = &on_body;
  ex.curl = curl.get();
  ex.guard_origin = GuardsOrigin(req);
  HeaderList hdrs = HeaderLines(req);
  SetRequestOptions(curl.get(), req, hdrs.get());
  SetCallbacks(curl.get(), &ex);
  bool deadline_limits = SetTimeLimit(curl.get(), ctx, req);
  CURLcode rc = Perform(&ex);
  return Outcome(ex, rc, deadline_limits);
}

base::Result<Response> Do(const base::Context& ctx, const Request& req) {
  Response resp;
  auto st = Stream(
      ctx, req,
      [&](const ResponseHead& head) {
        resp.head = head;
        return true;
      },
      [&](std::string_view chunk) {
        resp.body.append(chunk);
        return true;
      });
  if (!st) return base::Fail(st.error());
  return resp;
}

}  // namespace zumira::net
