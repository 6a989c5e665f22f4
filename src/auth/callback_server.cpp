/*
 * Runs the HTTP endpoint that brings a browser login's answer back to the waiting process. Start
 * builds the shared State and gives the loopback server a handler that checks the Host header,
 * then routes to the redirect or to the callback. An accepted callback goes to deliver, which
 * stores the result under the mutex and wakes the threads blocked in Wait. The session, base
 * address and site origin are filled in before the server starts and not written afterwards, so
 * handlers read them without the lock. Two flags let the server's shutdown begin once and keep the
 * destructor from cutting a scheduled one short.
 */
#include "auth/callback_server.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/json_record.h"
#include "base/strings.h"
#include "net/server/loopback_server.h"

namespace zumira::auth {

using net::server::httpRequest;
using net::server::httpResponse;
using net::server::loopbackServer;
using net::server::requestBody;
using net::server::serverLimits;

// Owned by the callbackServer object and, once scheduled, by the delayed shutdown thread; the
// request handler has just a weak pointer. mu guards result, wakes and both stop flags.
struct callbackServer::State {
  // The handlers must not use this pointer: a request can arrive before Start has stored it.
  std::shared_ptr<loopbackServer> server;
  std::string session_id;
  std::string auth_base_url;
  std::string site_origin;   // the login site's scheme://host[:port], the one origin served CORS
  std::atomic<int> port{0};  // set once listening; until then no Host matches

  std::once_flag notify;
  mutable std::mutex mu;
  std::optional<callbackResult> result;  // the one-place queue
  std::vector<base::CancelFunc> wakes;   // ends the waits of Wait
  bool stop_requested = false;           // Shutdown ran or is scheduled
  bool stopping = false;                 // the server's shutdown has begun
};

namespace {

using State = callbackServer::State;

constexpr const char* kTextPlain = "text/plain; charset=utf-8";
constexpr const char* kJSON = "application/json; charset=utf-8";
constexpr const char* kSuccessPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>登录成功</title></head>"
    "<body><p>登录成功，可关闭此页面并返回终端。</p></body></html>\n";

// Token and Error can both be filled in by one body; serveCallback then lets the error win.
struct callbackPayload {
  std::string CliSession;
  std::string Token;
  std::string Error;
  std::string ErrorDescription;
};

// Hands the attempt its one result; later results are dropped.
void deliver(State& s, callbackResult r) {
  // Two valid callbacks may be served at the same time; call_once lets one of them store its
  // result and makes the other wait until that is done.
  std::call_once(s.notify, [&] {
    std::vector<base::CancelFunc> wakes;
    {
      std::lock_guard lock(s.mu);
      s.result = std::move(r);
      // The wakes are copied and run after mu is released, because a woken Wait takes mu to read
      // the result.
      wakes = s.wakes;
    }
    for (auto& wake : wakes) wake();
  });
}

void shutdownState(State& s, std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(s.mu);
    s.stop_requested = true;
    // The first caller past this test performs the shutdown. A second one returns at once, without
    // waiting for the first to finish.
    if (s.stopping) return;
    s.stopping = true;
  }
  // Runs without mu: a callback still in progress needs the mutex in deliver, and would otherwise
  // be stuck until the grace ran out.
  s.server->Shutdown(grace);
}

void writeText(httpResponse& res, int status, const std::string& text) { res.Content(status, text + "\n", kTextPlain); }

std::string mediaType(const std::string& content_type) {
  // Without a semicolon, find gives npos and substr keeps the whole text. "Text/HTML;
  // charset=utf-8" becomes "text/html".
  return base::ToLowerASCII(base::Trim(content_type.substr(0, content_type.find(';'))));
}

// Form decoding of one key or value: "+" is a blank, "%XX" a byte.
base::Result<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text, so "%4" at the end fails. A bad first digit leaves
      // lo at -1 too, which makes the one test below enough. For "%2B", hi is 2 and lo is 11,
      // giving 43, the byte "+".
      int hi = i + 2 < s.size() ? base::HexDigitValue(s[i + 1]) : -1;
      int lo = hi >= 0 ? base::HexDigitValue(s[i + 2]) : -1;
      if (lo < 0)
        return base::Fail(base::Format("invalid URL escape %q", s.substr(i, std::min<size_t>(3, s.size() - i))));
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first value of each field of a URL-encoded form.
base::Result<std::map<std::string, std::string>> parseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  // Splitting comes before decoding, so an escaped "%26" or "%3B" stays part of its value; a bare
  // semicolon is refused.
  for (const auto& pair : base::Split(body, "&")) {
    if (pair.empty()) continue;
    if (pair.find(';') != std::string::npos) return base::Fail("invalid semicolon separator in query");
    size_t eq = pair.find('=');
    // Cuts at the first "=": "a=1=2" gives key "a" and value "1=2". Without "=", the whole pair is
    // the key and the value is empty.
    auto key = formUnescape(std::string_view(pair).substr(0, eq));
    if (!key) return base::Fail(key.error());
    auto value = formUnescape(eq == std::string::npos ? "" : std::string_view(pair).substr(eq + 1));
    if (!value) return base::Fail(value.error());
    // emplace leaves an existing key alone, which is what makes the first value win.
    fields.emplace(std::move(*key), std::move(*value));
  }
  return fields;
}

// Picks the parser by content type. A type that is neither JSON nor a URL-encoded form is no error
// here: the payload stays empty, and serveCallback then refuses it for its missing session.
base::Result<callbackPayload> parseCallbackPayload(const std::string& content_type, const std::string& body) {
  callbackPayload p;
  if (base::ContainsFoldASCII(content_type, "application/json")) {
    auto j = base::ParseJson(body);
    if (!j) return base::Fail(j.error());
    auto rec = base::JsonRecord::Of(*j, "auth.callbackPayload");
    if (!rec) return base::Fail(rec.error());
    for (auto [key, out] : {std::pair{"cli_session", &p.CliSession}, std::pair{"token", &p.Token},
                            std::pair{"error", &p.Error}, std::pair{"error_description", &p.ErrorDescription}}) {
      if (auto st = rec->String(key, *out); !st) return base::Fail(st.error());
    }
  } else if (mediaType(content_type) == "application/x-www-form-urlencoded") {
    auto form = parseForm(body);
    if (!form) return base::Fail(form.error());
    for (auto [key, out] : {std::pair{"cli_session", &p.CliSession}, std::pair{"token", &p.Token},
                            std::pair{"error", &p.Error}, std::pair{"error_description", &p.ErrorDescription}}) {
      if (auto it = form->find(key); it != form->end()) *out = it->second;
    }
  }
  // Blanks around the session or token are dropped, so a token of blanks alone counts as missing.
  p.CliSession = base::Trim(p.CliSession);
  p.Token = base::Trim(p.Token);
  return p;
}

// The login site's error as one text; empty when it reported none.
std::string formatCallbackError(const callbackPayload& p) {
  std::string err = base::Trim(p.Error);
  if (err.empty()) return "";
  std::string desc = base::Trim(p.ErrorDescription);
  return desc.empty() ? err : err + ": " + desc;
}

// The browser's serialization of the origin of url (scheme://host[:port], lower-case, the port
// only when it is not the scheme's default); empty when url has no scheme or host. Parsed here, so
// that a login loads no HTTP library.
std::string originOf(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return "";
  std::string scheme = base::ToLowerASCII(url.substr(0, sep));
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t colon = authority.rfind(':');
  // A colon with "]" after it belongs to an IPv6 address, not to a port: "[::1]" has no port,
  // while "[::1]:8080" has 8080.
  if (colon != std::string_view::npos && authority.find(']', colon) != std::string_view::npos)
    colon = std::string_view::npos;
  std::string host = base::ToLowerASCII(authority.substr(0, colon));
  std::string port = colon == std::string_view::npos ? "" : std::string(authority.substr(colon + 1));
  if (host.empty()) return "";
  bool default_port = port.empty() || (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
  return scheme + "://" + host + (default_port ? "" : ":" + port);
}

// Cross-origin headers go only to the login site's own origin. A request without an Origin comes
// from no web page and needs none.
void setCallbackCORS(const State& s, const httpRequest& req, httpResponse& res) {
  std::string origin = base::Trim(req.Header("Origin"));
  if (origin.empty()) return;
  // Set before the comparison, so that a cache keeps the refused and the accepted replies apart by
  // origin as well.
  res.Set("Vary", "Origin");
  if (origin != s.site_origin) return;
  res.Set("Access-Control-Allow-Origin", origin);
  res.Set("Access-Control-Allow-Methods", "POST, OPTIONS");
  std::string allow_headers = "Content-Type, Accept";
  // Answers a browser that asks leave for a public page to reach a local address; without this
  // header such a preflight may be refused by the browser.
  if (base::EqualFoldASCII(req.Header("Access-Control-Request-Private-Network"), "true")) {
    res.Set("Access-Control-Allow-Private-Network", "true");
    allow_headers += ", Access-Control-Request-Private-Network";
  }
  res.Set("Access-Control-Allow-Headers", allow_headers);
  res.Set("Access-Control-Max-Age", "86400");
}

void writeCallbackOK(httpResponse& res, bool json) {
  if (json) {
    res.Content(200, "{\"ok\":true}", kJSON);
  } else {
    res.Content(200, kSuccessPage, "text/html; charset=utf-8");
  }
}

void writeCallbackErr(httpResponse& res, bool json, int status, const std::string& text) {
  if (!json) return writeText(res, status, text);
  // The text can come from the login site, so it goes through the JSON library for quoting instead
  // of being pasted into a string.
  res.Content(status, base::DumpJson(base::Json{{"error", text}}) + "\n", kJSON);
}

// Compares without stopping at the first differing byte, so that timing tells nothing of the secret.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits are collected with OR, so one unequal byte leaves diff nonzero whatever follows
  // it.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Only a callback that carries this attempt's session counts: anything else (another page, a
// local user who guessed the port, a broken or late body) is answered and changes nothing.
void serveCallback(State& s, const httpRequest& req, requestBody& body_reader, httpResponse& res) {
  // Comes before the checks, so that the login page can also read the error replies.
  setCallbackCORS(s, req, res);
  std::string origin = base::Trim(req.Header("Origin"));
  // Tested ahead of the method, so a preflight from a foreign origin gets 403 rather than 204. A
  // request without an Origin passes and must still prove itself by the session.
  if (!origin.empty() && origin != s.site_origin) return writeText(res, 403, "origin not allowed");
  if (req.method == "OPTIONS") {
    res.status = 204;
    return;
  }
  if (req.method != "POST") return writeText(res, 405, "method not allowed");

  std::string content_type = req.Header("Content-Type");
  // Decides the form of the reply, not how the body is parsed: a form post that accepts JSON gets
  // JSON back.
  bool json = base::ContainsFoldASCII(content_type, "application/json") ||
              base::ContainsFoldASCII(req.Header("Accept"), "application/json");

  base::Result<std::string> body = body_reader.ReadAll(kCallbackBodyLimit);
  base::Result<callbackPayload> payload =
      body ? parseCallbackPayload(content_type, *body) : base::Result<callbackPayload>(base::Fail(body.error()));
  if (!payload) return writeCallbackErr(res, json, 400, "bad request");
  if (payload->CliSession.empty()) return writeCallbackErr(res, json, 400, "missing cli_session or token");
  // Must stay ahead of the deliver calls below. A wrong session gets 400 and the login keeps
  // waiting, whereas an error or a missing token under the right session ends it.
  if (!sameSecret(payload->CliSession, s.session_id)) return writeCallbackErr(res, json, 400, "invalid cli_session");
  if (std::string err = formatCallbackError(*payload); !err.empty()) {
    deliver(s, {"", base::Error(err)});
    return writeCallbackErr(res, json, 400, err);
  }
  if (payload->Token.empty()) {
    deliver(s, {"", base::Error("回调缺少 cli_session 或 token 参数")});
    return writeCallbackErr(res, json, 400, "missing cli_session or token");
  }
  // The result is handed over before the reply is written; the shutdown grace gives this reply
  // time to go out. A repeated callback gets the success reply too, though deliver drops its
  // result.
  deliver(s, {payload->Token, std::nullopt});
  writeCallbackOK(res, json);
}

void serveLoginEntry(const State& s, const httpRequest& req, httpResponse& res) {
  if (req.method == "HEAD") {
    res.status = 200;
    return;
  }
  if (req.method != "GET") return writeText(res, 405, "method not allowed");
  std::string target = s.auth_base_url;
  while (!target.empty() && target.back() == '/') target.pop_back();
  target += "/cli";
  if (size_t q = req.target.find('?'); q != std::string::npos && q + 1 < req.target.size()) {
    target += req.target.substr(q);
  }
  res.status = 302;
  res.Set("Location", target);
}

// Only the address the server listens on: a page of another name that resolves to loopback (DNS
// rebinding) is refused.
bool hostIsOurs(const httpRequest& req, int port) {
  int hosts = 0;
  // Counts the Host headers, since a request with two could name ours in one and something else in
  // the other. The name must match literally, so "localhost" with the right port is refused.
  for (const auto& [k, v] : req.headers) hosts += base::EqualFoldASCII(k, "Host");
  return port > 0 && hosts == 1 && req.Header("Host") == "127.0.0.1:" + std::to_string(port);
}

// Exact paths only.
void serveHTTP(State& s, const httpRequest& req, requestBody& body, httpResponse& res) {
  // Runs before routing, so a foreign Host cannot reach the redirect or the callback.
  if (!hostIsOurs(req, s.port.load())) return writeText(res, 421, "misdirected request");
  if (req.path == "/cli") return serveLoginEntry(s, req, res);
  if (req.path == "/callback") return serveCallback(s, req, body, res);
  writeText(res, 404, "404 page not found");
}

}  // namespace

base::Result<std::unique_ptr<callbackServer>> callbackServer::Start(std::string session_id, std::string auth_base_url,
                                                                    serverLimits limits) {
  auto st = std::make_shared<State>();
  st->session_id = std::move(session_id);
  st->auth_base_url = std::move(auth_base_url);
  st->site_origin = originOf(st->auth_base_url);
  // The handler holds the state weakly: a connection that outlives its login gets a refusal.
  std::weak_ptr<State> weak = st;
  auto server = loopbackServer::Start(limits, [weak](const httpRequest& req, requestBody& body, httpResponse& res) {
    auto s = weak.lock();
    if (!s) return writeText(res, 503, "login ended");
    serveHTTP(*s, req, body, res);
  });
  if (!server) return base::Fail(server.error());
  st->server = std::move(*server);
  // Stored after the server is already running. A request that arrives earlier sees port 0 and is
  // answered 421.
  st->port = st->server->port();
  return std::unique_ptr<callbackServer>(new callbackServer(std::move(st)));
}

callbackServer::callbackServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

callbackServer::~callbackServer() {
  bool asked;
  {
    std::lock_guard lock(state_->mu);
    asked = state_->stop_requested;
  }
  // Called with mu released, since shutdownState locks the same non-recursive mutex. A scheduled
  // shutdown is left to its thread, which keeps the state alive.
  if (!asked) shutdownState(*state_, kShutdownGrace);
}

int callbackServer::port() const { return state_->server->port(); }

std::optional<callbackResult> callbackServer::Result() const {
  std::lock_guard lock(state_->mu);
  return state_->result;
}

std::optional<callbackResult> callbackServer::Wait(const base::Context& ctx) const {
  auto [waiting, wake] = base::Context::WithCancel(ctx);
  {
    std::lock_guard lock(state_->mu);
    // The test and the registration below share one lock: deliver either has stored the result
    // already, or finds this wake in the list. Split apart, a result arriving in between would
    // wake nobody.
    if (state_->result) return state_->result;
    state_->wakes.push_back(wake);
  }
  // An hour passing is not an end, so the wait starts again; the loop ends when the caller's
  // context or deliver's wake ends the waiting context.
  while (!waiting.WaitUntil(base::Clock::now() + std::chrono::hours(1))) {
  }
  wake();
  std::lock_guard lock(state_->mu);
  // Reads the result whatever ended the wait, so one that arrives just as the time runs out is
  // still returned.
  return state_->result;
}

void callbackServer::Shutdown(std::chrono::milliseconds grace) const { shutdownState(*state_, grace); }

void callbackServer::ShutdownAfter(std::chrono::milliseconds delay, std::chrono::milliseconds grace) const {
  {
    std::lock_guard lock(state_->mu);
    // Set before the thread starts, so the callbackServer may be destroyed right after this call
    // without stopping the server early.
    state_->stop_requested = true;
  }
  // The thread holds its own reference to the state, and with it the server, so neither depends on
  // the callbackServer object.
  std::thread([st = state_, delay, grace] {
    std::this_thread::sleep_for(delay);
    shutdownState(*st, grace);
  }).detach();
}

bool callbackServer::Stopped() const { return state_->server->Stopped(); }

}  // namespace zumira::auth
