/*
 * Carries out one login attempt from session to stored token. loginWith starts the callback server
 * first, because its port is part of the login address, then opens a forwarding page in the
 * browser and blocks until the callback, the time limit or the caller's context ends the wait. A
 * token is written to the .env file before the environment is reloaded, and the server is then
 * left running for a while. Both Login functions end up in loginWith and differ in whether a
 * browser failure is reported to the user or ends the attempt.
 */
#include "auth/login.h"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "auth/auth.h"
#include "auth/callback_server.h"
#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "browser/forward_page.h"
#include "browser/open.h"
#include "config/dotenv.h"
#include "env/vars.h"
#include "net/url.h"

namespace zumira::auth {

const LoginOptions& defaultLoginOptions() {
  static const LoginOptions opts = [] {
    LoginOptions o;
    std::string v = base::Trim(base::Getenv("ZUMIRA_LOGIN_TIMEOUT_MS"));
    long long ms = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    // The whole text must be a number: "1500" sets 1.5 seconds, while "1500ms", "0" or an
    // overflowing value leaves the default.
    if (!v.empty() && ec == std::errc() && end == v.data() + v.size() && ms > 0) {
      o.timeout = std::chrono::milliseconds(ms);
    }
    return o;
  }();
  return opts;
}

base::Result<std::string> newSessionID() {
  unsigned char buf[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from where
  // it stopped.
  while (got < sizeof buf) {
    ssize_t n = ::getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::Format("getrandom: %s", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : buf) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

// The callback address is escaped to remain one query value; the /cli redirect passes this query
// on to the login site.
std::string buildLoginURL(int port, const std::string& session_id) {
  std::string origin = base::Format("http://127.0.0.1:%d", port);
  return origin + "/cli?auth=login&cli_session=" + net::QueryEscape(session_id) +
         "&redirect_url=" + net::QueryEscape(origin + "/callback");
}

namespace {

// Hands the login address to the user's callback at most once, and never after the attempt ended
// (a browser may fail long after it was started).
class ManualNotice {
 public:
  ManualNotice(ManualLoginFunc f, std::string url, int port) : f_(std::move(f)), url_(std::move(url)), port_(port) {}
  void Tell(const base::Error& why) {
    // Held while f_ runs, so End waits for a report in progress and none can start after it.
    std::lock_guard lock(mu_);
    if (done_ || !f_) return;
    done_ = true;
    f_(ManualLogin{url_, port_, why});
  }
  void End() {
    std::lock_guard lock(mu_);
    done_ = true;
  }

 private:
  std::mutex mu_;
  bool done_ = false;
  ManualLoginFunc f_;
  std::string url_;
  int port_;
};

}  // namespace

base::Status loginWith(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                       const LoginOptions& opts) {
  std::string env_name = config::ZumiraOrderBearerEnv(cfg);
  auto session_id = newSessionID();
  if (!session_id) return base::Fail(session_id.error());
  auto server = callbackServer::Start(*session_id, env::Current().AuthBaseURL);
  if (!server) return base::Fail(base::MakeError("启动本地回调服务失败: %w", server.error()));
  std::string login_url = buildLoginURL((*server)->port(), *session_id);

  // The limit starts before the browser is opened, so a slow opener uses up part of it.
  auto [limited, cancel] = base::Context::WithTimeout(ctx, opts.timeout);
  struct CancelOnExit {
    base::CancelFunc f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};

  // Shared, because the browser's failure handler may still hold it after this function has
  // returned.
  auto notice = std::make_shared<ManualNotice>(opts.manual, login_url, (*server)->port());
  struct EndOnExit {
    std::shared_ptr<ManualNotice> n;
    ~EndOnExit() { n->End(); }
  } end_notice{notice};

  // The login address carries the session, so the browser gets a private page that forwards to it:
  // a command line is readable by every local user. The page goes when the attempt ends.
  auto page = browser::ForwardPage::Create(login_url);
  // A page that could not be created counts as a browser that could not be opened, and takes the
  // same path below.
  base::Status opened = !page       ? base::Status(base::Fail(page.error()))
                        : opts.open ? opts.open((*page)->URL())
                        : opts.manual
                            ? browser::Open((*page)->URL(), [notice](const base::Error& e) { notice->Tell(e); })
                            : browser::Open((*page)->URL());
  if (!opened) {
    if (!opts.manual) {
      (*server)->Shutdown(opts.grace);
      return base::Fail(base::MakeError("%w（请手动访问 %s）", opened.error(), login_url));
    }
    // If the opener has already reported a failure through its handler, this second report is
    // dropped.
    notice->Tell(opened.error());
  }

  std::optional<callbackResult> result = (*server)->Wait(limited);
  if (!result) {
    (*server)->Shutdown(opts.grace);
    return base::Fail(base::MakeError("登录超时或已取消: %w", limited.Err().value_or(base::ErrCanceled())));
  }
  if (result->err) {
    (*server)->Shutdown(opts.grace);
    return base::Fail(*result->err);
  }
  // A failed write returns before the environment is reloaded.
  if (auto st = config::WriteDotEnvKey(config::DotEnvPath(dir), env_name, result->token); !st) {
    (*server)->Shutdown(opts.grace);
    return st;
  }
  config::ReloadZumiraBearerEnv(cfg, dir);
  (*server)->ShutdownAfter(opts.linger, opts.grace);
  return base::Ok();
}

base::Status Login(const base::Context& ctx, const config::Config* cfg, const std::string& dir) {
  return loginWith(ctx, cfg, dir, defaultLoginOptions());
}

std::string manualLoginText(const ManualLogin& m) {
  // Rounds up, so 1500 ms reads as 2 seconds. Whole minutes are shown as minutes: 300 seconds
  // become 5, while 90 stay seconds.
  auto secs = std::chrono::ceil<std::chrono::seconds>(defaultLoginOptions().timeout).count();
  std::string limit = secs % 60 == 0 ? base::Format("%d 分钟", secs / 60) : base::Format("%d 秒", secs);
  // The tunnel uses the same port at both ends, because the callback server refuses a Host header
  // with another port.
  return base::Format(
      "%v\n"
      "请手动访问 %s\n"
      "正在等待登录完成（%s内有效，按 Ctrl+C 结束）。在远程主机上登录时，可先在本机执行 "
      "ssh -L %d:127.0.0.1:%d <主机>，再用本机浏览器打开上面的地址。\n",
      m.reason, m.url, limit, m.port, m.port);
}

base::Status Login(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                   std::function<void(const ManualLogin&)> manual) {
  LoginOptions opts = defaultLoginOptions();
  opts.manual = std::move(manual);
  return loginWith(ctx, cfg, dir, opts);
}

}  // namespace zumira::auth
