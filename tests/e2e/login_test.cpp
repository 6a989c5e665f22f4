// `zumira login` and `zumira logout` end to end: BROWSER is a stand-in browser (fakes/bin/
// browser_fake) that reads the private page it is given, opens the login address the page
// forwards to, follows the redirect to a fake login site at loopback, and runs the page the site
// answers: a script of the requests the real page would send back to the callback address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "e2e.h"
#include "fakes/loopback_server.h"

namespace zumira::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds only letters, digits and hyphens, so it appears in the .env file without quotes; the form
// test adds a blank and an equals sign to get the quoted form. Login::Run checks that this text
// shows up in neither output stream.
constexpr const char* kToken = "tok-e2e-5b7f1c";

// GET /cli answers the page made by the test from the query's cli_session and redirect_url.
class LoginSite {
 public:
  using Page = std::function<json(const std::string& cli_session, const std::string& redirect_url)>;

  explicit LoginSite(Page page) : page_(std::move(page)) {
    // Runs on the server's thread. The lock is held while page_ builds its answer, so a Page must
    // not call Hits(): the mutex is not recursive and the request would hang.
    server_.Get("/cli", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      hits_.push_back(req.params);
      // The query values arrive here already percent-decoded, so a page can use redirect_url
      // directly as the address of its steps.
      json page = page_(req.get_param_value("cli_session"), req.get_param_value("redirect_url"));
      res.set_content(page.dump(), "application/json");
    });
    port_ = fakes::StartLoopback(server_, thread_);
  }
  // The server is stopped before the members go away, because its handler uses page_, hits_ and
  // mu_ through this.
  ~LoginSite() { fakes::StopLoopback(server_, thread_); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<httplib::Params> Hits() const {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so the caller can read it while further requests arrive.
    return hits_;
  }

 private:
  Page page_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<httplib::Params> hits_;
};

// Builds one step of a page. The name is the key under which Login::Reply later finds the answer
// to this step; a caller may add further fields to the result, as the pad_to of the oversized
// request.
json Post(const std::string& name, const std::string& url, json headers, const std::string& body) {
  return {{"name", name}, {"method", "POST"}, {"url", url}, {"headers", std::move(headers)}, {"body", body}};
}

// The processes whose command line holds text, as "pid: command line".
std::vector<std::string> CommandLinesHolding(const std::string& text) {
  // Reads Linux's /proc, where a directory with an all-digit name is a process. The text must not
  // be empty, as that would match each process.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing::ReadFileOrEmpty(entry.path().string() + "/cmdline");
    // The arguments in cmdline are separated by NUL bytes; as blanks they can be printed in a
    // failure message.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos) found.push_back(name + ": " + cmdline);
  }
  return found;
}

json JsonPayload(const std::string& session, const std::string& token) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array of arrays.
  return {{"cli_session", session}, {"token", token}};
}

class Login : public ::testing::Test {
 protected:
  std::string LogPath() const { return home.dir.Sub("browser.json"); }
  std::string EnvPath() const { return home.dir.Sub(".zumira/.env"); }

  testing::RunResult Run(const std::vector<std::string>& args, const LoginSite* site,
                         std::map<std::string, std::string> env = {}) {
    // emplace lets a test pass its own BROWSER. Without a site, as for logout,
    // ZUMIRA_AUTH_BASE_URL is not set here.
    env.emplace("BROWSER", std::string(ZUMIRA_FAKE_BIN_BROWSER_FAKE) + " --log " + LogPath());
    if (site) env.emplace("ZUMIRA_AUTH_BASE_URL", site->Base());
    auto r = home.Run(args, env);
    // Checked in each run made through this helper, whether it succeeds or fails: the token
    // belongs in the .env file and must not be printed.
    EXPECT_THAT(r.out, Not(HasSubstr(kToken)));
    EXPECT_THAT(r.err, Not(HasSubstr(kToken)));
    return r;
  }

  // The stand-in browser's record, once it has finished (it may outlive the login).
  json BrowserRecord() const {
    // Waits up to 300 x 50 ms = 15 s for the file to appear. A record left by an earlier run would
    // end the wait at once, so a test that logs in repeatedly must remove it before each run.
    for (int i = 0; i < 300 && !std::filesystem::exists(LogPath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With exceptions turned off, bad or empty text gives a discarded value that is not an object.
    // The fallback below has an empty replies list, so that Reply reports a missing step instead
    // of indexing a key that is not there.
    json j = json::parse(testing::ReadFileOrEmpty(LogPath()), nullptr, false);
    EXPECT_TRUE(j.is_object()) << "the browser left no record";
    return j.is_object() ? j : json{{"url", ""}, {"replies", json::array()}};
  }

  // The record must contain replies, since operator[] on a const json cannot create a missing key.
  // An unknown name is a non-fatal failure, and the returned status 0 matches no expected HTTP
  // status.
  static json Reply(const json& record, const std::string& name) {
    for (const auto& r : record["replies"]) {
      if (r["name"] == name) return r;
    }
    ADD_FAILURE() << "no reply named " << name << " in " << record.dump();
    return {{"status", 0}, {"headers", json::object()}, {"body", ""}};
  }

  Home home;
};

TEST_F(Login, JsonCallbackStoresTheTokenAndLogoutRemovesIt) {
  std::vector<std::string> holding_session;
  std::string origin;
  // The callback is called when the browser asks for /cli, during Run. It captures origin by
  // reference because the site's port is known only after construction; origin must therefore be
  // set before the login starts.
  LoginSite site([&](const std::string& session, const std::string& callback) {
    // While the login waits and the browser runs: no command line shows the session.
    holding_session = CommandLinesHolding(session);
    std::string local = callback.substr(0, callback.size() - std::string("/callback").size());
    return json{{"steps",
                 {{{"name", "root"}, {"method", "GET"}, {"url", local + "/"}},
                  {{"name", "callback-get"}, {"method", "GET"}, {"url", callback}},
                  {{"name", "preflight"},
                   {"method", "OPTIONS"},
                   {"url", callback},
                   {"headers",
                    {{"Origin", origin},
                     {"Access-Control-Request-Method", "POST"},
                     {"Access-Control-Request-Headers", "content-type"},
                     {"Access-Control-Request-Private-Network", "true"}}}},
                  Post("post", callback,
                       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Accept", "application/json"}},
                       JsonPayload(session, kToken).dump())}}};
  });

  origin = site.Base();
  auto r = Run({"login"}, &site);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "登录成功，已写入 ZUMIRA_MCP_ORDER_TOKEN（" + EnvPath() + "）\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::ReadFileOrEmpty(EnvPath()), std::string("ZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\n");
  EXPECT_EQ(testing::FileMode(EnvPath()), 0600);
  // The requests in the page go to the command's own port, so the site itself sees a single hit.
  EXPECT_EQ(site.Hits().size(), 1u);
  EXPECT_TRUE(holding_session.empty()) << ::testing::PrintToString(holding_session);

  // The browser was given a private page, removed when the login ended.
  json rec = BrowserRecord();
  std::string opened = rec["opened"];
  EXPECT_TRUE(opened.starts_with("file:///")) << opened;
  EXPECT_EQ(rec.value("page_mode", ""), "600");
  EXPECT_EQ(rec.value("dir_mode", ""), "700");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(opened.substr(7)).parent_path())) << opened;
  std::string url = rec["url"];
  std::smatch m;
  // Group 1 is the listening port, 2 the whole query, 3 the session of 32 hex digits, and 4 the
  // port inside the encoded redirect_url. The groups point into url, so url must stay unchanged
  // while m is in use.
  ASSERT_TRUE(std::regex_match(url, m,
                               std::regex(R"(http://127\.0\.0\.1:(\d+)/cli\?(auth=login&cli_session=([0-9a-f]{32})&)"
                                          R"(redirect_url=http%3A%2F%2F127\.0\.0\.1%3A(\d+)%2Fcallback))")))
      << url;
  // The callback address has to name the same port that served the login address.
  EXPECT_EQ(m[1], m[4]);
  std::string query = m[2];
  json entry = Reply(rec, "login-entry");
  EXPECT_EQ(entry["status"], 302);
  // The local address passes its query on to the site unchanged, still percent-encoded.
  EXPECT_EQ(entry["headers"]["location"], site.Base() + "/cli?" + query);
  EXPECT_EQ(Reply(rec, "site")["status"], 200);
  ASSERT_EQ(site.Hits().size(), 1u);
  httplib::Params got = site.Hits()[0];
  // Params is a multimap, so a repeated parameter would raise the size; three entries and the
  // three names below mean one of each.
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got.find("auth")->second, "login");
  EXPECT_EQ(got.find("cli_session")->second, std::string(m[3]));
  EXPECT_EQ(got.find("redirect_url")->second, "http://127.0.0.1:" + std::string(m[1]) + "/callback");

  // These requests come before the post in the page. Their 404 and 405 answers must leave the
  // login waiting, or the post could not succeed.
  json root = Reply(rec, "root");
  EXPECT_EQ(root["status"], 404);
  EXPECT_EQ(root["body"], "404 page not found\n");
  json get = Reply(rec, "callback-get");
  EXPECT_EQ(get["status"], 405);
  EXPECT_EQ(get["body"], "method not allowed\n");
  json pre = Reply(rec, "preflight");
  EXPECT_EQ(pre["status"], 204);
  // The allowed origin is the site's own and not a wildcard. Since the answer depends on the
  // request's Origin header, Vary has to name it so that caches keep the answers apart.
  EXPECT_EQ(pre["headers"]["access-control-allow-origin"], site.Base());
  EXPECT_EQ(pre["headers"]["vary"], "Origin");
  EXPECT_EQ(pre["headers"]["access-control-allow-private-network"], "true");
  EXPECT_EQ(pre["headers"]["access-control-allow-headers"],
            "Content-Type, Accept, Access-Control-Request-Private-Network");
  EXPECT_EQ(pre["headers"]["access-control-allow-methods"], "POST, OPTIONS");
  json post = Reply(rec, "post");
  EXPECT_EQ(post["status"], 200);
  EXPECT_EQ(post["body"], R"({"ok":true})");
  EXPECT_EQ(post["headers"]["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(post["headers"]["access-control-allow-origin"], site.Base());

  // Logout can be repeated: the first run deletes the file, which held nothing but the token line,
  // and the second finds no file and still reports success with the same text.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "logout" : "logout again");
    auto out = Run({"logout"}, nullptr);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "已退出登录，已从 " + EnvPath() + " 清除 ZUMIRA_MCP_ORDER_TOKEN\n");
    EXPECT_FALSE(std::filesystem::exists(EnvPath()));
  }
}

TEST_F(Login, FormCallbackGetsTheSuccessPage) {
  // In a form body, "+" stands for a blank and %3D for "=", so the token sent as kToken followed
  // by +%3D1 must be stored as kToken followed by " =1". With a blank in it, the value is written
  // in double quotes.
  LoginSite site([&](const std::string& session, const std::string& callback) {
    return json{
        {"steps",
         {Post("post", callback, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "text/html"}},
               "cli_session=" + session + "&token=" + kToken + "+%3D1")}}};
  });
  // Lines already in the file, comments included, must survive, with the token added after them.
  testing::WriteFileOrDie(EnvPath(), "# mine\nOTHER_KEY=keep\n");
  auto r = Run({"login"}, &site);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "登录成功，已写入 ZUMIRA_MCP_ORDER_TOKEN（" + EnvPath() + "）\n");
  EXPECT_EQ(testing::ReadFileOrEmpty(EnvPath()),
            std::string("# mine\nOTHER_KEY=keep\nZUMIRA_MCP_ORDER_TOKEN=\"") + kToken + " =1\"\n");
  json post = Reply(BrowserRecord(), "post");
  EXPECT_EQ(post["status"], 200);
  // The form post asks for text/html and gets a page for a person to read, where the JSON post in
  // the test above gets {"ok":true}.
  EXPECT_EQ(post["headers"]["content-type"], "text/html; charset=utf-8");
  EXPECT_THAT(post["body"].get<std::string>(), HasSubstr("<title>登录成功</title>"));
  EXPECT_THAT(post["body"].get<std::string>(), HasSubstr("登录成功，可关闭此页面并返回终端。"));
}

TEST_F(Login, AttemptsThatFailLeaveNoToken) {
  const json form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  const json json_type = {{"Content-Type", "application/json"}};
  // Each case gives the page's steps, the replies the page must get, and the text after "Error: ".
  // An error code and its description are joined with a colon, both in the reply and on the
  // terminal.
  struct Case {
    const char* name;
    std::function<json(const std::string& session, const std::string& callback)> steps;
    // The replies the page got, by step name: status and body.
    std::vector<std::tuple<std::string, int, std::string>> replies;
    std::string error;
  } cases[] = {
      {"the site reports an error with a description",
       [&](const std::string& session, const std::string& callback) {
         return json::array(
             {Post("error", callback, json_type,
                   json{{"cli_session", session}, {"error", "access_denied"}, {"error_description", "用户取消了授权"}}
                       .dump())});
       },
       {{"error", 400, "{\"error\":\"access_denied: 用户取消了授权\"}\n"}},
       "access_denied: 用户取消了授权"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // BrowserRecord stops waiting as soon as a log exists, so one from the previous case would be
    // taken for this one's.
    std::filesystem::remove(LogPath());
    LoginSite site([&](const std::string& session, const std::string& callback) {
      return json{{"steps", c.steps(session, callback)}};
    });
    auto r = Run({"login"}, &site);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: " + c.error + "\n", 0), 0u) << r.err;
    json rec = BrowserRecord();
    for (const auto& [name, status, body] : c.replies) {
      json reply = Reply(rec, name);
      EXPECT_EQ(reply["status"], status) << name << ": " << reply.dump();
      EXPECT_EQ(reply["body"], body) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(EnvPath()));
  }
}

// Whoever is not the login site's page, holding the session it was given, neither ends nor takes
// over the login: each request is answered, and the real callback after them succeeds.
TEST_F(Login, RequestsWithoutTheSessionNeitherEndNorHijackTheLogin) {
  const json form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  LoginSite site([&](const std::string& session, const std::string& callback) {
    std::string authority = callback.substr(std::string("http://").size());
    authority = authority.substr(0, authority.find('/'));
    json big = Post("too-big", callback, form, "cli_session=" + session + "&token=big");
    // pad_to is 1048577, one more than 1 MiB. The step carries the right session, so the expected
    // 400 "bad request" cannot come from a session mismatch, which has its own text.
    big["pad_to"] = (1 << 20) + 1;
    return json{{"steps",
                 {{{"name", "foreign-preflight"},
                   {"method", "OPTIONS"},
                   {"url", callback},
                   {"headers",
                    {{"Origin", "https://evil.example"},
                     {"Access-Control-Request-Method", "POST"},
                     {"Access-Control-Request-Private-Network", "true"}}}},
                  Post("foreign-origin", callback, {{"Origin", "https://evil.example"}, {"Content-Type", "text/plain"}},
                       "cli_session=" + session + "&token=evil"),
                  Post("wrong-session", callback, form, "cli_session=0000&token=attacker"),
                  Post("error-without-session", callback, form, "error=access_denied"),
                  Post("foreign-host", callback,
                       {{"Host", "rebound.example:" + authority.substr(authority.find(':') + 1)},
                        {"Content-Type", "application/x-www-form-urlencoded"}},
                       "cli_session=" + session + "&token=rebound"),
                  big,
                  Post("real", callback, form, "cli_session=" + session + "&token=" + kToken)}}};
  });
  auto r = Run({"login"}, &site, {{"ZUMIRA_LOGIN_TIMEOUT_MS", "30000"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each refused step that carries a token uses a different one (evil, attacker, rebound, big), so
  // if one were accepted the file would show which.
  EXPECT_EQ(testing::ReadFileOrEmpty(EnvPath()), std::string("ZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\n");

  json rec = BrowserRecord();
  for (const auto& [name, status, body] : std::vector<std::tuple<std::string, int, std::string>>{
           {"foreign-preflight", 403, "origin not allowed\n"},
           {"foreign-origin", 403, "origin not allowed\n"},
           {"wrong-session", 400, "invalid cli_session\n"},
           {"error-without-session", 400, "missing cli_session or token\n"},
           {"foreign-host", 421, "misdirected request\n"},
           {"too-big", 400, "bad request\n"}}) {
    json reply = Reply(rec, name);
    EXPECT_EQ(reply["status"], status) << name << ": " << reply.dump();
    EXPECT_EQ(reply["body"], body) << name;
    // Without this header a browser does not let a page from another origin read the reply.
    EXPECT_FALSE(reply["headers"].contains("access-control-allow-origin")) << name;
  }
  EXPECT_EQ(Reply(rec, "real")["status"], 200);
}

TEST_F(Login, AnAttemptTimesOut) {
  // The site answers a page with no steps, so nothing is sent to the callback and the attempt can
  // end only by its time limit.
  LoginSite site([](const std::string&, const std::string&) { return json{{"steps", json::array()}}; });
  auto t0 = std::chrono::steady_clock::now();
  auto r = Run({"login"}, &site, {{"ZUMIRA_LOGIN_TIMEOUT_MS", "1500"}});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: 登录超时或已取消: context deadline exceeded\n", 0), 0u) << r.err;
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(20));
  // Shows that the browser did reach the local address and was redirected, so the timeout is not
  // the result of a browser that failed to start.
  EXPECT_EQ(Reply(BrowserRecord(), "login-entry")["status"], 302) << "the browser was opened";
  EXPECT_FALSE(std::filesystem::exists(EnvPath()));
}

// Without a browser here (a server reached over SSH) the login address is printed on standard
// error and the attempt keeps waiting: a callback posted to that address, as a browser elsewhere
// would through a port forward, completes the login.
TEST_F(Login, WithoutABrowserTheAddressIsPrintedAndTheWaitGoesOn) {
  std::string missing = home.dir.Sub("no-such-browser");
  // An existing but empty directory, used as the whole PATH, so that xdg-open cannot be found even
  // where it is installed.
  std::string empty_path = home.dir.Sub("empty-bin");
  std::filesystem::create_directories(empty_path);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string reason;
  } cases[] = {
      {"BROWSER names no program", {{"BROWSER", missing}}, "无法打开浏览器：未找到 " + missing},
      {"no BROWSER and no xdg-open", {{"BROWSER", ""}, {"PATH", empty_path}}, "无法打开浏览器：未找到 xdg-open"},
      {"the handler starts and fails", {{"BROWSER", "/bin/false"}}, "无法打开浏览器：/bin/false 退出，状态 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(EnvPath());
    std::string err_path = home.dir.Sub("login.err");
    std::filesystem::remove(err_path);
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.env = c.env;
    opts.env["ZUMIRA_LOGIN_TIMEOUT_MS"] = "30000";
    // Longer than the attempt's own limit of 30 s, so a login that gets no callback ends by itself
    // before the runner's timeout.
    opts.timeout = std::chrono::seconds(40);
    std::atomic<bool> done{false};
    testing::RunResult r;
    // Standard error goes to a file, read while the login waits.
    std::thread run([&] {
      // The binary becomes $0 and the error file $1, so neither path needs quoting in the script.
      // exec replaces the shell with the program, and /bin/sh is given in full because one case
      // has a PATH without programs.
      r = testing::Run("/bin/sh", {"-c", "exec \"$0\" login 2>\"$1\"", ZUMIRA_BINARY, err_path}, opts);
      done = true;
    });

    std::smatch m;
    std::string err;
    // The line break at the end of the pattern keeps a half-written address from matching. Group 1
    // is the address, 2 the port and 3 the session.
    std::regex address(R"(请手动访问 (http://127\.0\.0\.1:(\d+)/cli\?auth=login&cli_session=([0-9a-f]{32})&\S+)\n)");
    // Polls for up to 200 x 50 ms = 10 s, well inside the attempt's 30 s.
    for (int i = 0; i < 200 && !std::regex_search(err, m, address); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      err = testing::ReadFileOrEmpty(err_path);
    }
    // Searches again because the loop may have stopped on its count just after err was read anew.
    // The groups in m point into err, so err must not change from here on.
    if (!std::regex_search(err, m, address)) {
      ADD_FAILURE() << "no address printed: " << err;
      run.join();  // the attempt ends by its time limit
      continue;
    }
    std::string port = m[2], session = m[3];
    // The 30 seconds in the text come from the ZUMIRA_LOGIN_TIMEOUT_MS of 30000 set above.
    EXPECT_EQ(err, c.reason + "\n请手动访问 " + std::string(m[1]) +
                       "\n正在等待登录完成（30 秒内有效，按 Ctrl+C 结束）。在远程主机上登录时，可先在本机执行 ssh -L " +
                       port + ":127.0.0.1:" + port + " <主机>，再用本机浏览器打开上面的地址。\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "still waiting for the callback";

    httplib::Client cli("127.0.0.1", std::stoi(port));
    // Posts straight to the callback with the session taken from the printed address. The login
    // site is not contacted, which is why no LoginSite is set up in this test.
    auto posted = cli.Post("/callback", JsonPayload(session, kToken).dump(), "application/json");
    EXPECT_TRUE(posted && posted->status == 200) << "the printed address answers";
    // r is written by the other thread and may be read only after the join. If the post failed,
    // the join waits until the attempt times out.
    run.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "登录成功，已写入 ZUMIRA_MCP_ORDER_TOKEN（" + EnvPath() + "）\n");
    EXPECT_EQ(testing::ReadFileOrEmpty(EnvPath()), std::string("ZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\n");
  }
}

}  // namespace
}  // namespace zumira::e2e

namespace zumira::e2e {
namespace {

// `zumira login` and /login when the stored token works: the login is kept (no browser) unless
// --force asks for a new one; a token the service rejects gets a new login at once.
class LoginWhenLoggedIn : public SandboxSuite {
 protected:
  std::string LogPath() const { return home.dir.Sub("browser.json"); }
  std::string EnvPath() const { return home.dir.Sub(".zumira/.env"); }
  testing::RunResult Run(const std::vector<std::string>& args, const std::string& token, const LoginSite* site) {
    // The token argument is the one the command starts out with, given through the environment,
    // not the .env file. A .env file found after a run was therefore written by that run.
    auto env = OrderServiceEnv(*sandbox_, token);
    env["BROWSER"] = std::string(ZUMIRA_FAKE_BIN_BROWSER_FAKE) + " --log " + LogPath();
    if (site) env["ZUMIRA_AUTH_BASE_URL"] = site->Base();
    return home.Run(args, env);
  }
  Home home;
};

LoginSite::Page PostsToken() {
  // The lambda captures nothing, so it can outlive this function inside a LoginSite. It posts
  // kToken, which differs from "rejected-token", so the .env file shows that the new login's token
  // was stored.
  return [](const std::string& session, const std::string& callback) {
    return json{
        {"steps",
         {Post("post", callback, {{"Content-Type", "application/json"}}, JsonPayload(session, kToken).dump())}}};
  };
}

TEST_F(LoginWhenLoggedIn, AWorkingLoginIsKeptUnlessForced) {
  // The two forms differ in their advice: each names the --force command for the place where the
  // user typed it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"zumira login",
       {"login"},
       "当前已登录岚栖点单，Token 有效，未重新登录。如需重新登录，请执行 zumira login --force\n"},
      {"/login in the one-shot run",
       {"-p", "/login"},
       "当前已登录岚栖点单，Token 有效，未重新登录。如需重新登录（例如换一个账号），请输入 /login --force\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginSite site(PostsToken());
    auto r = Run(c.args, sandbox_->token(), &site);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The browser may outlive the command, so one started by mistake gets 300 ms to leave its log
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(LogPath())) << "no browser was started";
    EXPECT_TRUE(site.Hits().empty());
    EXPECT_FALSE(std::filesystem::exists(EnvPath()));
  }
}

TEST_F(LoginWhenLoggedIn, ForcedOrRejectedLoginsRun) {
  // The first two cases force a new login although the token works; the last two start with a
  // token that the service rejects and need no --force. out is only the beginning of the expected
  // output.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string token;
    std::string out;
  } cases[] = {
      {"zumira login --force", {"login", "--force"}, sandbox_->token(), "登录成功，已写入 ZUMIRA_MCP_ORDER_TOKEN"},
      {"/login --force", {"-p", "/login --force"}, sandbox_->token(), "登录成功\n"},
      {"a rejected token, zumira login", {"login"}, "rejected-token", "登录成功，已写入 ZUMIRA_MCP_ORDER_TOKEN"},
      {"a rejected token, /login", {"-p", "/login"}, "rejected-token", "登录成功\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case stored the same token, so its file would satisfy the last check even if
    // this login wrote nothing.
    std::filesystem::remove(EnvPath());
    LoginSite site(PostsToken());
    auto r = Run(c.args, c.token, &site);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::StartsWith(c.out));
    // The site is new in each iteration, so this counts the visits of the current case alone.
    EXPECT_EQ(site.Hits().size(), 1u);
    EXPECT_EQ(testing::ReadFileOrEmpty(EnvPath()), std::string("ZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\n");
  }
}

}  // namespace
}  // namespace zumira::e2e
