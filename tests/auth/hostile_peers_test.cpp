// The login callback server against slow, idle and bulky peers: slow peers neither hold up the
// real callback nor stay connected past the head deadline; a thousand idle or half-sent
// connections to a real `zumira login` delay its callback by no more than a moment; a head with
// too many or too long header lines is refused; and a flood of header lines leaves the memory of a
// real `zumira login` bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>

#include "auth/callback_server.h"
#include "auth/raw_peer.h"
#include "net/http_client.h"
#include "testing/support.h"

namespace zumira::auth {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using net::server::serverLimits;
using std::chrono::milliseconds;

constexpr const char* kSession = "fedcba9876543210fedcba9876543210";

std::string CallbackBody(const std::string& session, const std::string& token) {
  return R"({"cli_session":")" + session + R"(","token":")" + token + R"("})";
}

struct Posted {
  int status = -1;
  Clock::duration took{};
};

Posted PostCallback(int port, const std::string& body) {
  net::Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  req.headers.Set("Content-Type", "application/json");
  req.body = body;
  req.timeout = std::chrono::seconds(30);
  auto t0 = Clock::now();
  auto res = net::Do(base::Context::Background(), req);
  return {res ? res->head.status : -1, Clock::now() - t0};
}

// Sends header lines after a request line until `total` bytes went or the server stops taking them.
struct Flood {
  size_t sent = 0;
  bool stopped = false;  // the server answered or closed before the end
  std::string reply;
};

Flood FloodHeaders(int port, size_t total) {
  std::string block;
  for (int i = 0; i < 64; ++i) block += "X-Filler-" + std::to_string(i) + ": " + std::string(48, 'a') + "\r\n";
  RawPeer peer(port);
  Flood f;
  if (!peer.connected() || !peer.Send("GET /cli HTTP/1.1\r\nHost: 127.0.0.1\r\n")) return f;
  while (f.sent < total) {
    if (!peer.Send(block) || !peer.Poll(milliseconds(0)) || !peer.received().empty()) {
      f.stopped = true;
      break;
    }
    f.sent += block.size();
  }
  if (f.stopped) peer.ReadUntilClosed(milliseconds(3000));
  f.reply = peer.received();
  return f;
}

TEST(HostilePeers, SlowPeersNeitherHoldUpTheCallbackNorStayConnected) {
  auto srv = callbackServer::Start(kSession, "https://login.example");
  ASSERT_TRUE(srv) << srv.error().message();
  int port = (*srv)->port();

  // Each slow peer sends a request line and then one byte of a header line per second.
  constexpr int kSlow = 8;
  constexpr auto kGiveUp = std::chrono::seconds(15);
  std::vector<std::optional<Clock::duration>> dropped(kSlow);
  std::vector<std::thread> peers;
  auto start = Clock::now();
  for (int i = 0; i < kSlow; ++i) {
    peers.emplace_back([&, i] {
      RawPeer peer(port);
      if (!peer.connected() || !peer.Send("POST /callback HTTP/1.1\r\nX-Slow: ")) return;
      while (Clock::now() - start < kGiveUp) {
        if (!peer.Poll(milliseconds(1000)) || !peer.received().empty() || !peer.Send("a")) {
          dropped[i] = Clock::now() - start;
          return;
        }
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(500));

  Posted real = PostCallback(port, CallbackBody(kSession, "tok-real"));
  std::cerr << "[ figures ] real callback under " << kSlow
            << " slow peers: " << std::chrono::duration_cast<milliseconds>(real.took).count() << " ms\n";
  EXPECT_EQ(real.status, 200);
  EXPECT_LT(real.took, milliseconds(2000))
      << "took " << std::chrono::duration_cast<milliseconds>(real.took).count() << " ms";
  auto result = (*srv)->Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->token, "tok-real");

  for (auto& t : peers) t.join();
  for (int i = 0; i < kSlow; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(dropped[i]) << "a slow peer kept its connection for " << kGiveUp.count() << " s";
    EXPECT_LT(*dropped[i], std::chrono::seconds(8)) << "dropped after the head deadline of a few seconds";
  }
}

TEST(HostilePeers, OversizedHeadsAreRefused) {
  auto srv = callbackServer::Start(kSession, "https://login.example");
  ASSERT_TRUE(srv) << srv.error().message();
  int port = (*srv)->port();
  auto fields = [port](int n) {
    std::string s = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (int i = 1; i < n; ++i) s += "X-F" + std::to_string(i) + ": v\r\n";
    return s;
  };
  struct Case {
    const char* name;
    std::string head;
    std::string status_line;
  } cases[] = {
      {"100 header fields are fine", "GET /cli HTTP/1.1\r\n" + fields(100) + "\r\n", "HTTP/1.1 302 "},
      {"101 short header fields", "GET /cli HTTP/1.1\r\n" + fields(101) + "\r\n", "HTTP/1.1 431 "},
      {"one header line of 20 KiB", "GET /cli HTTP/1.1\r\nX-Big: " + std::string(20 << 10, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"a request line of 20 KiB", "GET /cli?" + std::string(20 << 10, 'q') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    peer.Send(c.head);
    EXPECT_TRUE(peer.ReadUntilClosed(milliseconds(5000))) << "one request per connection";
    EXPECT_EQ(peer.received().substr(0, c.status_line.size()), c.status_line) << peer.received();
  }

  // Endless header lines: the server stops reading, answers 431 (if the answer survives the
  // reset of the unread rest) and closes, long before the flood ends.
  Flood f = FloodHeaders(port, 48u << 20);
  EXPECT_TRUE(f.stopped) << "took all " << f.sent << " bytes";
  if (!f.reply.empty()) {
    EXPECT_THAT(f.reply, ::testing::StartsWith("HTTP/1.1 431 "));
  }
  EXPECT_FALSE((*srv)->Result()) << "none of this is a callback";
}

// A body that trickles in ends at the body deadline (shortened here), is answered as a bad
// request and changes nothing: the attempt keeps waiting.
TEST(HostilePeers, ASlowBodyEndsAtItsDeadline) {
  serverLimits limits;
  limits.connection.body_timeout = milliseconds(1000);
  auto srv = callbackServer::Start(kSession, "https://login.example", limits);
  ASSERT_TRUE(srv) << srv.error().message();
  RawPeer peer((*srv)->port());
  ASSERT_TRUE(peer.Send("POST /callback HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string((*srv)->port()) +
                        "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
  auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(5) && peer.Poll(milliseconds(200)) && peer.received().empty()) {
    peer.Send(" ");
  }
  auto took = Clock::now() - t0;
  EXPECT_THAT(peer.received(), ::testing::StartsWith("HTTP/1.1 400 "));
  EXPECT_THAT(peer.received(), HasSubstr("\r\n\r\n{\"error\":\"bad request\"}\n"));
  EXPECT_GE(took, milliseconds(900));
  EXPECT_LT(took, milliseconds(3000));
  EXPECT_FALSE((*srv)->Result());
}

// A real `zumira login` in a temporary HOME without a browser: it prints its address on standard
// error and waits for the callback.
class RealLogin {
 public:
  RealLogin() {
    err_path_ = home_.Sub("login.err");
    testing::RunOptions opts;
    opts.home = home_.path();
    opts.env = {{"BROWSER", "/bin/false"}, {"ZUMIRA_LOGIN_TIMEOUT_MS", "60000"}};
    opts.timeout = std::chrono::seconds(90);
    opts.on_start = [this](pid_t p) { pid_ = p; };
    run_ = std::thread([this, opts] {
      result_ = testing::Run("/bin/sh", {"-c", "exec \"$0\" login 2>\"$1\"", ZUMIRA_BINARY, err_path_}, opts);
    });
  }
  ~RealLogin() { Join(); }

  // Waits for the printed address; false when none came.
  bool WaitForAddress() {
    std::smatch m;
    std::regex address(R"(http://127\.0\.0\.1:(\d+)/cli\?auth=login&cli_session=([0-9a-f]{32})&)");
    for (int i = 0; i < 400; ++i) {
      err_ = testing::ReadFileOrEmpty(err_path_);
      if (std::regex_search(err_, m, address)) {
        port_ = std::stoi(m[1]);
        session_ = m[2];
        return true;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }
  const testing::RunResult& Join() {
    if (run_.joinable()) run_.join();
    return result_;
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& session() const { return session_; }
  const std::string& err() const { return err_; }
  std::string DotEnv() const { return testing::ReadFileOrEmpty(home_.Sub(".zumira/.env")); }

 private:
  testing::TempDir home_;
  std::string err_path_, err_, session_;
  int port_ = 0;
  std::atomic<pid_t> pid_{0};
  testing::RunResult result_;
  std::thread run_;
};

// A thousand connections that send nothing, or a head and a part of a body, and then wait: the
// real callback that follows them is answered within a few seconds and completes the login.
TEST(HostilePeers, AThousandIdleConnectionsDoNotHoldUpTheCallback) {
  RealLogin login;
  ASSERT_TRUE(login.WaitForAddress()) << login.err();
  std::string host = "Host: 127.0.0.1:" + std::to_string(login.port()) + "\r\n";
  constexpr int kIdle = 1000;
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawPeer>(login.port()));
    ASSERT_TRUE(idle.back()->connected()) << i;
    if (i % 2 == 1) {
      idle.back()->Send("POST /callback HTTP/1.1\r\n" + host +
                        "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"cli_session\":");
    }
  }
  Posted real = PostCallback(login.port(), CallbackBody(login.session(), "tok-after-idle"));
  std::cerr << "[ figures ] real callback behind " << kIdle
            << " idle connections: " << std::chrono::duration_cast<milliseconds>(real.took).count() << " ms\n";
  EXPECT_EQ(real.status, 200);
  EXPECT_LT(real.took, std::chrono::seconds(3));
  const auto& r = login.Join();
  EXPECT_EQ(r.exit_code, 0) << login.err();
  EXPECT_THAT(login.DotEnv(), HasSubstr("=tok-after-idle\n"));
}

long VmHWMKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A real `zumira login` (no browser here, so it prints its address and waits) flooded with header
// lines on several connections: its peak resident memory stays small, and the login then completes.
TEST(HostilePeers, HeaderFloodLeavesTheLoginsMemoryBounded) {
  RealLogin login;
  ASSERT_TRUE(login.WaitForAddress()) << login.err();
  size_t sent = 0;
  constexpr int kFloods = 4;
  for (int i = 0; i < kFloods; ++i) sent += FloodHeaders(login.port(), 12u << 20).sent;
  long peak = VmHWMKiB(login.pid());
  std::cerr << "[ figures ] flood of " << (sent >> 10) << " KiB taken; peak resident " << peak / 1024 << " MiB\n";
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "peak resident memory in KiB";

  Posted real = PostCallback(login.port(), CallbackBody(login.session(), "tok-after-flood"));
  EXPECT_EQ(real.status, 200);
  const auto& r = login.Join();
  EXPECT_EQ(r.exit_code, 0) << login.err();
  EXPECT_THAT(login.DotEnv(), HasSubstr("=tok-after-flood\n"));
}

}  // namespace
}  // namespace zumira::auth
