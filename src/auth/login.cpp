#include "auth/login.h"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "auth/auth.h"
#include "auth/callback_server.h"
#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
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

std::string buildLoginURL(int port, const std::string& session_id) {
  std::string origin = base::Format("http://127.0.0.1:%d", port);
  return origin + "/cli?auth=login&cli_session=" + net::QueryEscape(session_id) +
         "&redirect_url=" + net::QueryEscape(origin + "/callback");
}

base::Status loginWith(const base::Context& ctx, const config::Config* cfg, const std::string& dir,
                       const LoginOptions& opts) {
  std::string env_name = config::ZumiraOrderBearerEnv(cfg);
  auto session_id = newSessionID();
  if (!session_id) return base::Fail(session_id.error());
  auto server = callbackServer::Start(*session_id, env::Current().AuthBaseURL);
  if (!server) return base::Fail(base::MakeError("启动本地回调服务失败: %w", server.error()));
  std::string login_url = buildLoginURL((*server)->port(), *session_id);

  auto [limited, cancel] = base::Context::WithTimeout(ctx, opts.timeout);
  struct CancelOnExit {
    base::CancelFunc f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};

  std::function<base::Status(const std::string&)> open = opts.open;
  if (!open) open = browser::Open;
  if (auto st = open(login_url); !st) {
    (*server)->Shutdown(opts.grace);
    return base::Fail(base::MakeError("打开浏览器失败: %w（请手动访问 %s）", st.error(), login_url));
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

}  // namespace zumira::auth
