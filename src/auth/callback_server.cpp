#include "auth/callback_server.h"


#include <httplib.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "auth/httplib_available.h"
#include "base/format.h"
#include "base/json_record.h"
#include "base/strings.h"

namespace zumira::auth {

struct callbackServer::State {
  httplib::Server server;
  std::string session_id;
  std::string auth_base_url;
  int port = 0;

  std::once_flag notify;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::optional<callbackResult> result;  // the one-place queue
  std::vector<base::CancelFunc> wakes;   // ends the waits of Wait
  bool stop_requested = false;           // Shutdown ran or is scheduled
  bool stopping = false;                 // server.stop() was called
  bool finished = false;                 // the serving thread returned
};

namespace {

using State = callbackServer::State;

constexpr const char* kTextPlain = "text/plain; charset=utf-8";
constexpr const char* kJSON = "application/json; charset=utf-8";
constexpr const char* kSuccessPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>登录成功</title></head>"
    "<body><p>登录成功，可关闭此页面并返回终端。</p></body></html>\n";

struct callbackPayload {
  std::string CliSession;
  std::string Token;
  std::string Error;
  std::string ErrorDescription;
};

// Hands the attempt its one result; later results are dropped.
void deliver(State& s, callbackResult r) {
  std::call_once(s.notify, [&] {
    std::vector<base::CancelFunc> wakes;
    {
      std::lock_guard lock(s.mu);
      s.result = std::move(r);
      wakes = s.wakes;
    }
    for (auto& wake : wakes) wake();
  });
}

void shutdownState(State& s, std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(s.mu);
    s.stop_requested = true;
    if (s.stopping) return;
    s.stopping = true;
  }
  s.server.stop();
  std::unique_lock lock(s.mu);
  s.cv.wait_for(lock, grace, [&] { return s.finished; });
}

void writeText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", kTextPlain);
}

std::string mediaType(const std::string& content_type) {
  return base::ToLowerASCII(base::Trim(content_type.substr(0, content_type.find(';'))));
}

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding of one key or value: "+" is a blank, "%XX" a byte.
base::Result<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      int hi = i + 2 < s.size() ? unhex(s[i + 1]) : -1;
      int lo = hi >= 0 ? unhex(s[i + 2]) : -1;
      if (lo < 0) return base::Fail(base::Format("invalid URL escape %q", s.substr(i, std::min<size_t>(3, s.size() - i))));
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
  for (const auto& pair : base::Split(body, "&")) {
    if (pair.empty()) continue;
    if (pair.find(';') != std::string::npos) return base::Fail("invalid semicolon separator in query");
    size_t eq = pair.find('=');
    auto key = formUnescape(std::string_view(pair).substr(0, eq));
    if (!key) return base::Fail(key.error());
    auto value = formUnescape(eq == std::string::npos ? "" : std::string_view(pair).substr(eq + 1));
    if (!value) return base::Fail(value.error());
    fields.emplace(std::move(*key), std::move(*value));
  }
  return fields;
}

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

void setCallbackCORS(const httplib::Request& req, httplib::Response& res) {
  std::string origin = base::Trim(req.get_header_value("Origin"));
  if (!origin.empty()) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  } else {
    res.set_header("Access-Control-Allow-Origin", "*");
  }
  res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
  std::string allow_headers = "Content-Type, Accept";
  if (base::EqualFoldASCII(req.get_header_value("Access-Control-Request-Private-Network"), "true")) {
    res.set_header("Access-Control-Allow-Private-Network", "true");
    allow_headers += ", Access-Control-Request-Private-Network";
  }
  res.set_header("Access-Control-Allow-Headers", allow_headers);
  res.set_header("Access-Control-Max-Age", "86400");
}

void writeCallbackOK(httplib::Response& res, bool json) {
  res.status = 200;
  if (json) {
    res.set_content("{\"ok\":true}", kJSON);
  } else {
    res.set_content(kSuccessPage, "text/html; charset=utf-8");
  }
}

void writeCallbackErr(httplib::Response& res, bool json, int status, const std::string& text) {
  if (!json) return writeText(res, status, text);
  res.status = status;
  res.set_content(base::DumpJson(base::Json{{"error", text}}) + "\n", kJSON);
}

// reader: the streamed body, or nullptr when the request has none to stream.
void serveCallback(State& s, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader* reader) {
  setCallbackCORS(req, res);
  if (req.method == "OPTIONS") {
    res.status = 204;
    return;
  }
  if (req.method != "POST") return writeText(res, 405, "method not allowed");

  std::string content_type = req.get_header_value("Content-Type");
  bool json = base::ContainsFoldASCII(content_type, "application/json") ||
              base::ContainsFoldASCII(req.get_header_value("Accept"), "application/json");

  std::string body = reader ? "" : req.body;
  bool too_large = body.size() > kCallbackBodyLimit;
  bool read_ok = true;
  if (reader && !too_large) {
    read_ok = (*reader)([&](const char* data, size_t len) {
      if (body.size() + len > kCallbackBodyLimit) {
        too_large = true;
        return false;
      }
      body.append(data, len);
      return true;
    });
  }
  base::Result<callbackPayload> payload = too_large  ? base::Fail("http: request body too large")
                                          : !read_ok ? base::Fail("unexpected EOF")
                                                     : parseCallbackPayload(content_type, body);
  if (!payload) {
    deliver(s, {"", base::MakeError("解析回调请求失败: %w", payload.error())});
    return writeCallbackErr(res, json, 400, "bad request");
  }
  if (std::string err = formatCallbackError(*payload); !err.empty()) {
    deliver(s, {"", base::Error(err)});
    return writeCallbackErr(res, json, 400, err);
  }
  if (!payload->CliSession.empty() && !payload->Token.empty()) {
    if (payload->CliSession == s.session_id) {
      deliver(s, {payload->Token, std::nullopt});
      return writeCallbackOK(res, json);
    }
    deliver(s, {"", base::Error("cli_session 与当前登录会话不一致")});
    return writeCallbackErr(res, json, 400, "invalid cli_session");
  }
  deliver(s, {"", base::Error("回调缺少 cli_session 或 token 参数")});
  writeCallbackErr(res, json, 400, "missing cli_session or token");
}

void serveLoginEntry(const State& s, const httplib::Request& req, httplib::Response& res) {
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
  res.set_redirect(target, 302);
}

// Exact paths only; POST /callback comes through the server's own routing so that its body can be
// streamed under the limit.
void serveHTTP(State& s, const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/cli") return serveLoginEntry(s, req, res);
  if (req.path == "/callback") return serveCallback(s, req, res, nullptr);
  writeText(res, 404, "404 page not found");
}

}  // namespace

base::Result<std::unique_ptr<callbackServer>> callbackServer::Start(std::string session_id,
                                                                    std::string auth_base_url) {
  if (auto lib = HttplibAvailable(); !lib) return base::Fail(lib.error());
  auto st = std::make_shared<State>();
  st->session_id = std::move(session_id);
  st->auth_base_url = std::move(auth_base_url);
  State* s = st.get();
  httplib::Server& srv = st->server;
  // One request per connection, so no idle connection outlives a shutdown; idle and slow peers
  // are dropped after the shutdown grace.
  srv.set_keep_alive_max_count(1);
  srv.set_keep_alive_timeout(3);
  srv.set_read_timeout(3, 0);
  srv.set_write_timeout(3, 0);
  srv.set_pre_routing_handler([s](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/callback" && req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    serveHTTP(*s, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  srv.Post("/callback", [s](const httplib::Request& req, httplib::Response& res) { serveCallback(*s, req, res, nullptr); });
  srv.Post("/callback", [s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    serveCallback(*s, req, res, &reader);
  });

  srv.set_tcp_nodelay(true);
  errno = 0;
  int port = srv.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    int err = errno;
    return base::Fail(base::Format("listen tcp 127.0.0.1:0: %s", err ? std::strerror(err) : "cannot bind"));
  }
  st->port = port;
  std::thread([st] {
    st->server.listen_after_bind();
    {
      std::lock_guard lock(st->mu);
      st->finished = true;
    }
    st->cv.notify_all();
  }).detach();
  // stop() does nothing before the loop runs, so wait for it (it starts at once).
  for (int i = 0; i < 5000 && !srv.is_running(); ++i) {
    std::lock_guard lock(st->mu);
    if (st->finished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<callbackServer>(new callbackServer(std::move(st)));
}

callbackServer::callbackServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

callbackServer::~callbackServer() {
  bool asked;
  {
    std::lock_guard lock(state_->mu);
    asked = state_->stop_requested;
  }
  if (!asked) shutdownState(*state_, kShutdownGrace);
}

int callbackServer::port() const { return state_->port; }

std::optional<callbackResult> callbackServer::Result() const {
  std::lock_guard lock(state_->mu);
  return state_->result;
}

std::optional<callbackResult> callbackServer::Wait(const base::Context& ctx) const {
  auto [waiting, wake] = base::Context::WithCancel(ctx);
  {
    std::lock_guard lock(state_->mu);
    if (state_->result) return state_->result;
    state_->wakes.push_back(wake);
  }
  while (!waiting.WaitUntil(base::Clock::now() + std::chrono::hours(1))) {
  }
  wake();
  std::lock_guard lock(state_->mu);
  return state_->result;
}

void callbackServer::Shutdown(std::chrono::milliseconds grace) const { shutdownState(*state_, grace); }

void callbackServer::ShutdownAfter(std::chrono::milliseconds delay, std::chrono::milliseconds grace) const {
  {
    std::lock_guard lock(state_->mu);
    state_->stop_requested = true;
  }
  std::thread([st = state_, delay, grace] {
    std::this_thread::sleep_for(delay);
    shutdownState(*st, grace);
  }).detach();
}

bool callbackServer::Stopped() const {
  std::lock_guard lock(state_->mu);
  return state_->finished;
}

}  // namespace zumira::auth
