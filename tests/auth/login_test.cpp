// A whole login attempt in-process, with a stand-in for the browser: the private page that
// forwards to the login address, the token written to .env and the environment, the linger after
// success, callbacks without the session that change nothing, and every way an attempt ends
// without a token. Then logout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "auth/auth.h"
#include "auth/login.h"
#include "base/environ.h"
#include "config/dotenv.h"
#include "env/vars.h"
#include "net/http_client.h"
#include "testing/support.h"

namespace zumira::auth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests clear, set and look up this variable in the process environment. The .env texts below
// spell the same name out, so both must change together.
constexpr const char* kTokenVar = "ZUMIRA_MCP_ORDER_TOKEN";
constexpr const char* kToken = "tok-login-7c1d";

int PortOf(const std::string& url) {
  std::smatch m;
  std::regex re(R"(^http://127\.0\.0\.1:(\d+)/)");
  return std::regex_search(url, m, re) ? std::stoi(m[1]) : -1;
}

// Takes the hex digits up to the next other character, usually the `&` of the following parameter,
// and returns an empty string when there are none. The length is not checked here.
std::string SessionOf(const std::string& url) {
  std::smatch m;
  std::regex re(R"(cli_session=([0-9a-f]+))");
  return std::regex_search(url, m, re) ? std::string(m[1]) : "";
}

// The login address behind the file URL the browser is given: the page's refresh target.
std::string AddressBehind(const std::string& file_url) {
  if (file_url.rfind("file://", 0) != 0) return "";
  std::string html = testing::ReadFileOrEmpty(file_url.substr(7));
  std::smatch m;
  // The raw string needs its own delimiter because the pattern contains `)"`, which would end a
  // plain one.
  if (!std::regex_search(html, m, std::regex(R"re(content="0;url=([^"]+)")re"))) return "";
  // Inside the HTML attribute each `&` is written `&amp;`; undoing that gives the address a
  // browser would request.
  return std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
}

// What was seen of the page while it existed. The modes stay -1 and the path empty when no address
// could be read from it.
struct PageFacts {
  std::string address;
  int page_mode = -1;
  int dir_mode = -1;
  std::string path;
};

// Has to run while the opener is being called, since the page and its directory are gone once the
// attempt ends.
PageFacts ReadPage(const std::string& file_url) {
  PageFacts f;
  f.address = AddressBehind(file_url);
  if (f.address.empty()) return f;
  f.path = file_url.substr(7);
  f.page_mode = testing::FileMode(f.path);
  f.dir_mode = testing::FileMode(std::filesystem::path(f.path).parent_path().string());
  return f;
}

// Any HTTP response counts, whatever its status; false means that the request got none, as after a
// shutdown.
bool Answers(int port) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(2);
  return static_cast<bool>(cli.Head("/cli"));
}

// Plays the browser on its own thread once the login address is opened.
class FakeBrowser {
 public:
  using Script = std::function<void(const std::string& url)>;
  explicit FakeBrowser(Script script) : script_(std::move(script)) {}
  // Covers a test that leaves early through a failed ASSERT: destroying a thread that is still
  // joinable would terminate the process.
  ~FakeBrowser() {
    if (thread_.joinable()) thread_.join();
  }
  // The returned function holds `this`, so the browser must outlive the login attempt. It serves
  // one attempt only, because assigning to a thread that is still joinable terminates the process.
  // It returns at once, leaving the script to talk to the server while the login waits.
  std::function<base::Status(const std::string&)> Opener() {
    return [this](const std::string& file_url) {
      page_ = ReadPage(file_url);
      // The page is read before the thread starts and the address is copied into it, so the script
      // never touches page_.
      thread_ = std::thread([this, url = page_.address] { script_(url); });
      return base::Ok();
    };
  }
  // The login address the page forwarded to.
  const std::string& url() const { return page_.address; }
  const PageFacts& page() const { return page_; }
  // Call this before reading what the script wrote through references, such as a status or a port;
  // the join orders those writes before the reads.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Script script_;
  PageFacts page_;
  std::thread thread_;
};

// The result is empty when no response came, so test it before reading the status.
httplib::Result PostJSON(int port, const std::string& body) {
  httplib::Client cli("127.0.0.1", port);
  return cli.Post("/callback", body, "application/json");
}

class Login : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a token left by one test would be seen by the
  // next.
  void SetUp() override { (void)base::Unsetenv(kTokenVar); }
  void TearDown() override { (void)base::Unsetenv(kTokenVar); }
  // The limits suit the tests: 20 s is well above what a working attempt needs, and a linger of
  // 1.5 s leaves time for requests after success yet ends within the polling of the first test.
  LoginOptions Options(std::function<base::Status(const std::string&)> open) {
    LoginOptions o;
    o.timeout = std::chrono::seconds(20);
    o.linger = std::chrono::milliseconds(1500);
    o.grace = std::chrono::seconds(1);
    o.open = std::move(open);
    return o;
  }
  // Only names a path below the temporary directory; each test decides what, if anything, is put
  // there.
  std::string Dir() const { return dir.Sub("cfg"); }
  // Empty both when there is no .env and when it has no content.
  std::string EnvText() const { return testing::ReadFileOrEmpty(config::DotEnvPath(Dir())); }

  testing::TempDir dir;
  config::Config cfg;
};

TEST_F(Login, TokenLandsInDotEnvAndEnvironmentThenTheServerLingers) {
  std::string location;
  int status = 0;
  FakeBrowser browser([&](const std::string& url) {
    net::Request get;
    get.url = url;
    get.timeout = std::chrono::seconds(10);
    // Following the redirect would leave the loopback server and lose the Location header checked
    // below.
    get.follow_redirects = false;
    auto res = net::Do(base::Context::Background(), get);
    if (res) location = res->head.headers.Get("Location");
    auto posted = PostJSON(PortOf(url), R"({"cli_session":")" + SessionOf(url) + R"(","token":")" + kToken + R"("})");
    status = posted ? posted->status : -1;
  });
  // The old token sits between two other lines, which shows that its value is replaced in place
  // and its neighbours are kept.
  testing::WriteFileOrDie(config::DotEnvPath(Dir()), "# keep\nZUMIRA_MCP_ORDER_TOKEN=old\nOTHER=1\n");
  // An inherited value must be overwritten too, not only a missing one filled in.
  ASSERT_TRUE(base::Setenv(kTokenVar, "inherited"));

  auto st = loginWith(base::Context::Background(), &cfg, Dir(), Options(browser.Opener()));
  ASSERT_TRUE(st) << st.error().message();
  browser.Join();

  // The browser got a private page, gone once the attempt ended.
  EXPECT_EQ(browser.page().page_mode, 0600);
  EXPECT_EQ(browser.page().dir_mode, 0700);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(browser.page().path).parent_path()));
  std::string url = browser.url();
  int port = PortOf(url);
  std::string session = SessionOf(url);
  EXPECT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{32}"))) << url;
  // The callback address travels as a query value, so its `:` and `/` appear as %3A and %2F.
  std::string query = "auth=login&cli_session=" + session + "&redirect_url=http%3A%2F%2F127.0.0.1%3A" +
                      std::to_string(port) + "%2Fcallback";
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/cli?" + query);
  EXPECT_EQ(location, env::Current().AuthBaseURL + "/cli?" + query);
  EXPECT_EQ(status, 200);

  EXPECT_EQ(EnvText(), std::string("# keep\nZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\nOTHER=1\n");
  EXPECT_EQ(base::Getenv(kTokenVar), kToken);

  EXPECT_TRUE(Answers(port)) << "the server keeps answering after success";
  // Has to arrive within the linger. A callback with a wrong session is still refused then, and
  // the saved token stays as it was.
  auto later = PostJSON(port, R"({"cli_session":"x","token":"y"})");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 400);
  EXPECT_EQ(EnvText(), std::string("# keep\nZUMIRA_MCP_ORDER_TOKEN=") + kToken + "\nOTHER=1\n");

  bool stopped = false;
  // Sleeps for up to 100 times 50 ms, 5 s in all, which leaves room beyond the linger of 1.5 s.
  for (int i = 0; i < 100 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopped = !Answers(port);
  }
  EXPECT_TRUE(stopped) << "shut down after the linger";
}

// Each row ends the attempt in a different way, and all must leave the same state: an error, no
// server, no .env and no token in the environment.
TEST_F(Login, AttemptsThatEndWithoutAToken) {
  struct Case {
    const char* name;
    std::function<void(const std::string& url)> browser;  // nullptr: the browser cannot be opened
    std::chrono::milliseconds timeout;
    bool cancel;
    std::string want;  // the error's text; "$URL" stands for the login address
  } cases[] = {
      {"the site reports an error",
       [](const std::string& url) {
         // Sent as a form rather than JSON; the error and its description come back joined by a
         // colon.
         httplib::Client cli("127.0.0.1", PortOf(url));
         cli.Post("/callback", "cli_session=" + SessionOf(url) + "&error=access_denied&error_description=no",
                  "application/x-www-form-urlencoded");
       },
       std::chrono::seconds(20), false, "access_denied: no"},
      {"only callbacks without the session, until the time limit",
       [](const std::string& url) {
         // One callback carries a wrong session and the other none. Neither may end the attempt,
         // not even the one reporting an error, so the time limit does.
         PostJSON(PortOf(url), R"({"cli_session":"x","token":"t"})");
         PostJSON(PortOf(url), R"({"error":"access_denied"})");
       },
       std::chrono::milliseconds(1500), false, "登录超时或已取消: context deadline exceeded"},
      {"time limit", [](const std::string&) {}, std::chrono::milliseconds(200), false,
       "登录超时或已取消: context deadline exceeded"},
      {"cancelled", [](const std::string&) {}, std::chrono::seconds(20), true, "登录超时或已取消: context canceled"},
      {"no browser", nullptr, std::chrono::seconds(20), false, "no handler（请手动访问 $URL）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string opened;
    std::thread browser;
    auto opts = Options([&](const std::string& file_url) -> base::Status {
      // Recorded before the opener can fail, because the row without a browser needs the address
      // for its message.
      opened = AddressBehind(file_url);
      if (!c.browser) return base::Fail("no handler");
      browser = std::thread(c.browser, opened);
      return base::Ok();
    });
    opts.timeout = c.timeout;
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    std::thread canceller;
    if (c.cancel) {
      canceller = std::thread([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel();
      });
    }
    auto t0 = base::Clock::now();
    auto st = loginWith(ctx, &cfg, Dir(), opts);
    // Half of the 20 s limit, so a row with that limit has to end through its own cause and not by
    // running out of time.
    EXPECT_LT(base::Clock::now() - t0, std::chrono::seconds(10));
    // Both threads are joined before the first ASSERT, which may return from the test and would
    // destroy them while joinable.
    if (browser.joinable()) browser.join();
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(st);
    std::string want = c.want;
    if (auto at = want.find("$URL"); at != std::string::npos) want.replace(at, 4, opened);
    EXPECT_EQ(st.error().message(), want);
    EXPECT_FALSE(Answers(PortOf(opened))) << "the server is shut down at once";
    // The rows share one directory, so a write by any earlier row would show here as well.
    EXPECT_EQ(EnvText(), "");
    EXPECT_EQ(base::Getenv(kTokenVar), "");
  }
}

TEST_F(Login, AFailedWriteIsReturnedAndShutsTheServerDown) {
  // With a plain file at this path, the .env below it cannot be created.
  testing::WriteFileOrDie(Dir(), "a file where the directory should be");
  int port = 0;
  FakeBrowser browser([&](const std::string& url) {
    port = PortOf(url);
    PostJSON(port, R"({"cli_session":")" + SessionOf(url) + R"(","token":")" + kToken + R"("})");
  });
  auto st = loginWith(base::Context::Background(), &cfg, Dir(), Options(browser.Opener()));
  browser.Join();
  ASSERT_FALSE(st);
  // The error may be shown to the user, so it must not carry the token.
  EXPECT_THAT(st.error().message(), Not(HasSubstr(kToken)));
  EXPECT_FALSE(Answers(port));
  // A token that could not be saved is not put into the environment either.
  EXPECT_EQ(base::Getenv(kTokenVar), "");
}

TEST_F(Login, EachAttemptHasItsOwnSessionAndPort) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    auto id = newSessionID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{32}"))) << *id;
    ids.insert(*id);
  }
  // The set drops duplicates, so 50 entries mean that no two ids were equal.
  EXPECT_EQ(ids.size(), 50u);

  std::vector<std::string> urls;
  for (int i = 0; i < 2; ++i) {
    // The failing opener ends each attempt as soon as its address is known, without waiting for a
    // callback.
    auto opts = Options([&](const std::string& file_url) {
      urls.push_back(AddressBehind(file_url));
      return base::Fail("no handler");
    });
    EXPECT_FALSE(loginWith(base::Context::Background(), &cfg, Dir(), opts));
  }
  ASSERT_EQ(urls.size(), 2u);
  // A missing address would give -1 and an empty session both times, so these comparisons fail in
  // that case too.
  EXPECT_NE(PortOf(urls[0]), PortOf(urls[1]));
  EXPECT_NE(SessionOf(urls[0]), SessionOf(urls[1]));
}

TEST_F(Login, LogoutRemovesOnlyTheTokenAndCanRunTwice) {
  // Without a config, logout reports that nothing is configured.
  EXPECT_EQ(Logout(nullptr, Dir()).error().message(), "未配置岚栖点单 MCP");

  testing::WriteFileOrDie(config::DotEnvPath(Dir()), "# note\nZUMIRA_MCP_ORDER_TOKEN=abc\nOTHER=1\n");
  ASSERT_TRUE(base::Setenv(kTokenVar, "abc"));
  // The second round finds no token left and must still succeed without changing the other lines.
  for (int i = 0; i < 2; ++i) {
    auto st = Logout(&cfg, Dir());
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(EnvText(), "# note\nOTHER=1\n");
    // LookupEnv shows that the variable is removed, not merely set to an empty string.
    EXPECT_FALSE(base::LookupEnv(kTokenVar));
  }

  testing::WriteFileOrDie(config::DotEnvPath(Dir()), "ZUMIRA_MCP_ORDER_TOKEN=abc\n");
  ASSERT_TRUE(Logout(&cfg, Dir()));
  EXPECT_FALSE(std::filesystem::exists(config::DotEnvPath(Dir()))) << "the only line gone, the file goes";
}

}  // namespace
}  // namespace zumira::auth
