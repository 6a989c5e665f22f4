/*
 * Runs Do and Stream over real loopback connections and checks what the caller gets back against
 * what the servers saw. Do returns the head and body together, while Stream hands the head and
 * then the body chunks to callbacks. The servers are a fake that answers with queued replies, a
 * pair of httplib servers for redirects between origins, and a server that records client ports to
 * show when a connection is reused. Replies have to be pushed to the fake before the exchange that
 * uses them.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "fakes/chat_fake.h"
#include "fakes/loopback_server.h"

namespace zumira::net {
namespace {

TEST(Headers, SetReplacesTheFieldInPlaceAndNamesAreCanonical) {
  Headers h;
  h.Add("x-api-key", "1");
  h.Add("accept", "2");
  h.Set("X-API-KEY", "3");
  h.Set("mcp-session-id", "4");
  // Set on a name already there, in any letter case, overwrites the value where it stands, so
  // X-Api-Key stays first and now holds "3"; a new name goes to the end. Names are stored with
  // each dash-separated part capitalised, so "mcp-session-id" becomes "Mcp-Session-Id".
  EXPECT_EQ(h.entries(), (HeaderFields{{"X-Api-Key", "3"}, {"Accept", "2"}, {"Mcp-Session-Id", "4"}}));
  EXPECT_EQ(h.Get("ACCEPT"), "2");
  EXPECT_TRUE(h.Has("mcp-SESSION-id"));
  // Get gives an empty string for an absent name instead of failing, so a caller that must know
  // asks Has.
  EXPECT_EQ(h.Get("Authorization"), "");
  EXPECT_FALSE(h.Has("Authorization"));
}

TEST(HTTPClient, HeaderWithLineBreakIsRefusedWithoutQuotingTheValue) {
  fakes::ChatFake fake;
  struct Case {
    std::string name, value, error_part;
  };
  // The explicit length 3 keeps the NUL byte: a string built from the bare literal would end after
  // "a" and be a valid value. "X Bad" is reported as "X bad" because the message quotes the
  // canonical name, where only a dash starts a new capital.
  const std::vector<Case> cases = {
      {"Authorization", "Bearer sk-abc\r\nX-Injected: 1", "invalid header field value for \"Authorization\""},
      {"X-Bad", std::string("a\0b", 3), "invalid header field value for \"X-Bad\""},
      {"X Bad", "v", "invalid header field name \"X bad\""},
      {"X-Evil\r\nHost", "v", "invalid header field name"},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = "POST";
    req.url = fake.BaseURL();
    req.headers.Set(c.name, c.value);
    auto got = Do(base::Context::Background(), req);
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().message().find(c.error_part), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().message().find("sk-abc"), std::string::npos);
  }
  // Refusal has to come before anything is sent, so the fake has seen none of the four requests.
  EXPECT_TRUE(fake.Requests().empty());

  // A tab is the one control character HTTP allows inside a field value, so a check that refused
  // all of them would fail here. The refused requests never arrived, which is why this one is at
  // index 0.
  Request ok;
  ok.url = fake.BaseURL();
  ok.headers.Set("X-Tab", "a\tb");
  fake.Push(fakes::Reply::JSON(200, "{}"));
  auto got = Do(base::Context::Background(), ok);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->head.status, 200);
  EXPECT_EQ(fake.Requests().at(0).Header("X-Tab"), "a\tb");
}

// Redirects are followed; a repeated POST keeps its body. A request with a body or configured
// headers never goes on to another origin: the redirect is refused naming both hosts, and the
// other host sees nothing. A plain GET may move anywhere, without its Authorization header.
TEST(HTTPClient, RedirectsStayWithinTheOriginOfPrivateRequests) {
  // Echoes the method, the body and both credential headers, so the final body shows what survived
  // the redirect. An empty part leaves its blanks behind: a GET without a body reads "GET  auth="
  // with two.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body + " auth=" + req.get_header_value("Authorization") +
                        " key=" + req.get_header_value("X-Api-Key"),
                    "text/plain");
  };
  httplib::Server other;
  // Counted on the server's threads and read on the test's, hence atomic.
  std::atomic<int> other_hits{0};
  // This handler runs before routing, so a request counts as a hit whatever its method or path.
  other.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    ++other_hits;
    echo(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // A second loopback address makes the origins differ in host, whichever ports the system hands
  // out.
  int other_port = other.bind_to_any_port("127.0.0.2");
  ASSERT_GT(other_port, 0);
  // Waiting for is_running() keeps the first request, and the later stop(), from racing the start
  // of the listener.
  std::thread other_thread([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string other_url = "http://127.0.0.2:" + std::to_string(other_port) + "/echo";

  httplib::Server server;
  server.Get("/echo", echo);
  server.Post("/echo", echo);
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 302); });
  // A 307 keeps the method and body, so /echo must see a POST with {"a":1}; after a 302 a client
  // may switch to GET.
  server.Post("/again", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  auto away = [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other_url, 307); };
  server.Get("/away", away);
  server.Post("/away", away);
  std::thread thread;
  int port = fakes::StartLoopback(server, thread);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  struct Case {
    std::string method, path, header, want;  // want: the body, or "refused"
  };
  // User-Agent alone does not make a request private: the GET to /away that carries it is
  // followed, while the POST with the same header is refused for its body. Authorization or
  // X-Api-Key is enough to have even a GET refused.
  const std::vector<Case> cases = {
      {"GET", "/moved", "Authorization", "GET  auth=Bearer t key="},
      {"POST", "/again", "X-Api-Key", "POST {\"a\":1} auth= key=Bearer t"},
      {"GET", "/away", "Authorization", "refused"},
      {"GET", "/away", "X-Api-Key", "refused"},
      {"POST", "/away", "User-Agent", "refused"},
      {"GET", "/away", "User-Agent", "GET  auth= key="},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.url = base + c.path;
    if (c.method == "POST") req.body = R"({"a":1})";
    req.headers.Set(c.header, "Bearer t");
    // Taking the count before each case keeps the check below right wherever an allowed redirect
    // stands in the table.
    int hits_before = other_hits;
    auto got = Do(base::Context::Background(), req);
    if (c.want == "refused") {
      EXPECT_FALSE(got) << c.method << " " << c.path << " " << c.header;
      if (!got) {
        const std::string& msg = got.error().message();
        EXPECT_NE(msg.find("redirect from 127.0.0.1:" + std::to_string(port) +
                           " to 127.0.0.2:" + std::to_string(other_port) + " refused"),
                  std::string::npos)
            << msg;
        EXPECT_EQ(msg.find("Bearer t"), std::string::npos) << msg;
      }
      EXPECT_EQ(other_hits, hits_before) << c.method << " " << c.path << " " << c.header;
      continue;
    }
    // The checks in this loop are non-fatal on purpose: an ASSERT would return with other_thread
    // still joinable, and destroying a joinable std::thread terminates the process.
    EXPECT_TRUE(got) << c.path << ": " << (got ? "" : got.error().message());
    if (!got) continue;
    EXPECT_EQ(got->head.status, 200) << c.path;
    EXPECT_EQ(got->body, c.want) << c.path;
  }
  fakes::StopLoopback(server, thread);
  // stop() makes listen_after_bind() return; a join before it would wait forever.
  other.stop();
  other_thread.join();
}

// A head that arrived whole reaches the caller even when its body then never comes; the
// exchange still fails.
TEST(HTTPClient, HeadOfABodyThatNeverArrivesIsDelivered) {
  fakes::ChatFake fake;
  fake.Push(fakes::Reply::HeadOnly(401));
  Request req;
  req.method = "POST";
  req.url = fake.BaseURL();
  // Zero is no HTTP status, so the 401 below proves that the head callback ran.
  int status = 0;
  std::string body;
  // Both callbacks ask to go on, so the failure comes from the missing body and not from an early
  // stop by the chunk callback, which Stream reports as success.
  auto st = Stream(
      base::Context::Background(), req,
      [&](const ResponseHead& head) {
        status = head.status;
        return true;
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      });
  EXPECT_FALSE(st);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(body, "");
}

// curl's own timer may fire just before the context notices its deadline; the error must still
// be the context's.
TEST(HTTPClient, ContextDeadlineIsReportedAsSuch) {
  fakes::ChatFake fake;
  // Deadlines of 100 to 105 ms give the race between the two timers six slightly different chances
  // to show.
  for (int i = 0; i < 6; ++i) {
    fake.Push(fakes::Reply::Hang());
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100 + i));
    Request req;
    req.method = "POST";
    req.url = fake.BaseURL();
    // Far beyond the context's deadline, so the request's own timeout cannot be what ends the
    // exchange.
    req.timeout = std::chrono::seconds(30);
    auto got = Do(ctx, req);
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), base::ErrDeadlineExceeded())) << got.error().message();
  }
}

// A loopback server that answers every GET with a fixed body and notes the client ports it saw.
class PortServer {
 public:
  // A client port stands for a connection: requests on one kept connection share it, and a new
  // connection brings its own. The argument caps the answers per connection, so 1 rules out reuse.
  explicit PortServer(int requests_per_connection) {
    server_.set_keep_alive_max_count(static_cast<size_t>(requests_per_connection));
    server_.set_keep_alive_timeout(1);
    server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a server thread while the test reads the set, so both take the
        // mutex.
        std::lock_guard lock(mu_);
        ports_.insert(req.remote_port);
      }
      res.set_content(std::string(64 * 1024, 'x'), "text/plain");
    });
    port_ = fakes::StartLoopback(server_, thread_);
  }
  // The server thread has to end before the members go, since its handler uses mu_ and ports_.
  ~PortServer() { fakes::StopLoopback(server_, thread_); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  size_t Connections() {
    std::lock_guard lock(mu_);
    return ports_.size();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::set<int> ports_;
};

TEST(HTTPClient, ExchangesReuseTheConnection) {
  PortServer srv(100);
  Request req;
  req.url = srv.URL();
  for (int i = 0; i < 5; ++i) {
    auto got = Do(base::Context::Background(), req);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body.size(), 64u * 1024);
  }
  // Do is given no client object, so the connection must outlive the single call to be reused.
  EXPECT_EQ(srv.Connections(), 1u);

  // A body handler that stops early leaves the connection unusable; the next exchange opens one.
  auto stopped = Stream(base::Context::Background(), req, nullptr, [](std::string_view) { return false; });
  // A callback that returns false ends the exchange normally, not with an error. A null head
  // callback is accepted.
  ASSERT_TRUE(stopped) << stopped.error().message();
  auto after = Do(base::Context::Background(), req);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->body.size(), 64u * 1024);
}

TEST(HTTPClient, AConnectionTheServerClosedIsReplaced) {
  PortServer srv(1);  // the server closes each connection after one answer
  Request req;
  req.url = srv.URL();
  for (int i = 0; i < 4; ++i) {
    auto got = Do(base::Context::Background(), req);
    ASSERT_TRUE(got) << got.error().message();
  }
  // Four ports for four successes: the caller does not notice that the connection of the previous
  // call is gone.
  EXPECT_EQ(srv.Connections(), 4u);
}

}  // namespace
}  // namespace zumira::net
