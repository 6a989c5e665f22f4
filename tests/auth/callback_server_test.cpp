// The login attempt's loopback server driven over loopback: exact routing, the login entry's
// redirect, the Host check, CORS and private-network headers for the login site's origin only,
// payload parsing, the decision table with its replies, the body limit, and exactly one result per
// attempt, which only a callback with the attempt's session can give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "auth/callback_server.h"
#include "net/http_client.h"

namespace zumira::auth {
namespace {

using ::testing::HasSubstr;

// Contains letters on purpose-relevant positions of the case test below: its upper-case form must
// be refused as a different session.
constexpr const char* kSession = "0123456789abcdef0123456789abcdef";
// Ends in a slash, while the expected redirects have a single slash before "cli" and the expected
// origin has none.
constexpr const char* kBase = "https://login.example/";

// What one exchange gave. A status of -1 means that no reply came; body then holds the client's
// error message and headers is empty.
struct Reply {
  int status = 0;
  std::string body;
  net::Headers headers;
  std::string Header(const std::string& name) const { return headers.Get(name); }
  bool Has(const std::string& name) const { return headers.Has(name); }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One exchange through the project's HTTP client, which leaves header values as received.
Reply Send(int port, const std::string& method, const std::string& target, const HeaderList& headers = {},
           const std::string& body = "") {
  net::Request req;
  req.method = method;
  // The target is appended without any escaping here, so a case must write its percent escapes
  // itself.
  req.url = "http://127.0.0.1:" + std::to_string(port) + target;
  // Headers are set after the URL, which lets a case name its own Host while still connecting to
  // 127.0.0.1.
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
  req.body = body;
  // Bounds the exchange, so a server that does not answer fails the test instead of hanging it.
  req.timeout = std::chrono::seconds(10);
  req.follow_redirects = false;  // the redirects themselves are under test
  auto res = net::Do(base::Context::Background(), req);
  if (!res) return {-1, res.error().message(), {}};
  return {res->head.status, res->body, res->head.headers};
}

// Pastes both values in without JSON escaping, so they must not contain quotes, backslashes or
// control characters.
std::string JsonBody(const std::string& session, const std::string& token) {
  return R"({"cli_session":")" + session + R"(","token":")" + token + R"("})";
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
// returns null, so each caller asserts on the pointer before using it.
std::unique_ptr<callbackServer> StartServer() {
  auto srv = callbackServer::Start(kSession, kBase);
  EXPECT_TRUE(srv) << srv.error().message();
  return srv ? std::move(*srv) : nullptr;
}

// All cases share one server, since none of them may end the attempt; the check after the loop
// relies on that. The cases also pin that an Origin with blanks around it is answered in trimmed
// form, and that HEAD on the login entry gives 200 without a Location.
TEST(CallbackServer, RoutingByExactPath) {
  auto srv = StartServer();
  ASSERT_TRUE(srv);
  // Holds percent escapes, so a server that decoded or re-encoded the query would produce a
  // different Location and fail.
  const std::string query = "auth=login&cli_session=abc&redirect_url=http%3A%2F%2F127.0.0.1%3A9%2Fcallback";
  struct Case {
    const char* name;
    std::string method, target;
    HeaderList headers;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> want_headers;  // value "" means absent
  } cases[] = {
      {"login entry redirects with the query as sent",
       "GET",
       "/cli?" + query,
       {},
       302,
       "",
       {{"Location", "https://login.example/cli?" + query}}},
      {"login entry without a query", "GET", "/cli", {}, 302, "", {{"Location", "https://login.example/cli"}}},
      {"HEAD on the login entry", "HEAD", "/cli?" + query, {}, 200, "", {{"Location", ""}}},
      {"POST on the login entry", "POST", "/cli", {}, 405, "method not allowed\n", {}},
      {"DELETE on the login entry", "DELETE", "/cli", {}, 405, "method not allowed\n", {}},
      {"root", "GET", "/", {}, 404, "404 page not found\n", {}},
      {"trailing slash is another path", "GET", "/cli/", {}, 404, "404 page not found\n", {}},
      {"below the callback", "POST", "/callback/x", {}, 404, "404 page not found\n", {}},
      {"GET on the callback",
       "GET",
       "/callback",
       {},
       405,
       "method not allowed\n",
       {{"Access-Control-Allow-Origin", ""}, {"Vary", ""}, {"Access-Control-Allow-Methods", ""}}},
      {"PUT on the callback", "PUT", "/callback", {}, 405, "method not allowed\n", {}},
      {"preflight with the private-network request",
       "OPTIONS",
       "/callback",
       {{"Origin", "  https://login.example  "},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Private-Network", "TRUE"}},
       204,
       "",
       {{"Access-Control-Allow-Origin", "https://login.example"},
        {"Vary", "Origin"},
        {"Access-Control-Allow-Methods", "POST, OPTIONS"},
        {"Access-Control-Allow-Private-Network", "true"},
        {"Access-Control-Allow-Headers", "Content-Type, Accept, Access-Control-Request-Private-Network"},
        {"Access-Control-Max-Age", "86400"}}},
      {"plain preflight of the login site",
       "OPTIONS",
       "/callback",
       {{"Origin", "https://login.example"}},
       204,
       "",
       {{"Access-Control-Allow-Origin", "https://login.example"},
        {"Vary", "Origin"},
        {"Access-Control-Allow-Private-Network", ""},
        {"Access-Control-Allow-Headers", "Content-Type, Accept"}}},
      {"preflight without an origin",
       "OPTIONS",
       "/callback",
       {{"Origin", " "}},
       204,
       "",
       {{"Access-Control-Allow-Origin", ""}, {"Vary", ""}, {"Access-Control-Allow-Private-Network", ""}}},
      {"preflight of another origin",
       "OPTIONS",
       "/callback",
       {{"Origin", "https://evil.example"},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Private-Network", "true"}},
       403,
       "origin not allowed\n",
       {{"Access-Control-Allow-Origin", ""},
        {"Access-Control-Allow-Private-Network", ""},
        {"Access-Control-Allow-Methods", ""},
        {"Vary", "Origin"}}},
      {"the login site over http is another origin",
       "OPTIONS",
       "/callback",
       {{"Origin", "http://login.example"}},
       403,
       "origin not allowed\n",
       {{"Access-Control-Allow-Origin", ""}}},
      {"a POST from another origin",
       "POST",
       "/callback",
       {{"Origin", "null"}, {"Content-Type", "application/x-www-form-urlencoded"}},
       403,
       "origin not allowed\n",
       {{"Access-Control-Allow-Origin", ""}}},
      {"another Host (a rebound name)",
       "GET",
       "/cli?" + query,
       {{"Host", "attacker.example"}},
       421,
       "misdirected request\n",
       {{"Location", ""}}},
      {"localhost is another Host",
       "OPTIONS",
       "/callback",
       {{"Host", "localhost:$PORT"}, {"Origin", "https://login.example"}},
       421,
       "misdirected request\n",
       {{"Access-Control-Allow-Origin", ""}}},
      {"the loopback address on another port",
       "GET",
       "/cli",
       {{"Host", "127.0.0.1:1"}},
       421,
       "misdirected request\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy because the cases are const here and the port placeholder has to be filled
    // in.
    HeaderList headers = c.headers;
    for (auto& [k, v] : headers) {
      // The port is known only once the server runs. With port 50000, "localhost:$PORT" becomes
      // "localhost:50000": the port is right, so the refusal can only come from the name. The 5 is
      // the length of "$PORT".
      if (auto at = v.find("$PORT"); at != std::string::npos) v.replace(at, 5, std::to_string(srv->port()));
    }
    Reply r = Send(srv->port(), c.method, c.target, headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body, c.body);
    // Redirects, preflights and the HEAD reply have no body, so their content type is left
    // unchecked.
    if (!c.body.empty()) {
      EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    }
    for (const auto& [name, value] : c.want_headers) {
      if (value.empty()) {
        // Asks whether the header exists instead of comparing its value, so one sent with an empty
        // value fails too.
        EXPECT_FALSE(r.Has(name)) << name;
      } else {
        EXPECT_EQ(r.Header(name), value) << name;
      }
    }
  }
  // Covers the whole loop: a single case that had been taken as a callback would leave a result
  // here.
  EXPECT_FALSE(srv->Result()) << "none of these is a callback result";
}

// Each case checks two things: the reply the browser sees and the result the waiting login gets.
// They can differ: a wrong session is answered with 400 and leaves no result, while the right
// session without a token is also answered with 400 but ends the attempt with an error. The values
// show the decoding as well: JSON " tok-1 " is trimmed to "tok-1", and the form value "tok%2B2+x"
// becomes "tok+2 x".
TEST(CallbackServer, DecisionTableAndReplies) {
  const std::string json = "application/json";
  const std::string form = "application/x-www-form-urlencoded";
  // The session as a form field, joined to other fields with "&" in either order, so the cases do
  // not depend on its position.
  const std::string session = std::string("cli_session=") + kSession;
  struct Case {
    const char* name;
    std::string target;
    HeaderList headers;
    std::string body;
    int status;
    std::string reply;  // exact, or a part of it for the HTML page
    std::string content_type;
    std::string token;       // the result handed over: a token...
    std::string error_text;  // ...or an error; neither: the callback changed nothing
  } cases[] = {
      {"JSON success",
       "/callback",
       {{"Content-Type", json}},
       JsonBody(kSession, " tok-1 "),
       200,
       R"({"ok":true})",
       "application/json; charset=utf-8",
       "tok-1",
       ""},
      {"form success, HTML page",
       "/callback",
       {{"Content-Type", form}},
       session + "&token=tok%2B2+x",
       200,
       "<title>登录成功</title>",
       "text/html; charset=utf-8",
       "tok+2 x",
       ""},
      {"form success, JSON reply by Accept",
       "/callback",
       {{"Content-Type", form}, {"Accept", "Application/JSON"}},
       "token=t3&" + session,
       200,
       R"({"ok":true})",
       "application/json; charset=utf-8",
       "t3",
       ""},
      {"success from the login site's page",
       "/callback",
       {{"Content-Type", json}, {"Origin", "https://login.example"}},
       JsonBody(kSession, "t4"),
       200,
       R"({"ok":true})",
       "application/json; charset=utf-8",
       "t4",
       ""},
      {"error with description",
       "/callback",
       {{"Content-Type", form}},
       session + "&error=access_denied&error_description=%E7%94%A8%E6%88%B7%E5%8F%96%E6%B6%88",
       400,
       "access_denied: 用户取消\n",
       "text/plain; charset=utf-8",
       "",
       "access_denied: 用户取消"},
      {"error wins over a valid token, JSON reply",
       "/callback",
       {{"Content-Type", json}},
       std::string(R"({"error":" denied ","error_description":"  ","cli_session":")") + kSession + R"(","token":"t"})",
       400,
       "{\"error\":\"denied\"}\n",
       "application/json; charset=utf-8",
       "",
       "denied"},
      {"right session, no token",
       "/callback",
       {{"Content-Type", json}},
       JsonBody(kSession, "   "),
       400,
       "{\"error\":\"missing cli_session or token\"}\n",
       "application/json; charset=utf-8",
       "",
       "回调缺少 cli_session 或 token 参数"},
      // Without the session nothing counts.
      {"error without the session",
       "/callback",
       {{"Content-Type", form}},
       "error=access_denied",
       400,
       "missing cli_session or token\n",
       "text/plain; charset=utf-8",
       "",
       ""},
      {"error with a wrong session",
       "/callback",
       {{"Content-Type", json}},
       R"({"error":"access_denied","cli_session":"x"})",
       400,
       "{\"error\":\"invalid cli_session\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"a description alone",
       "/callback",
       {{"Content-Type", json}},
       R"({"error_description":"d"})",
       400,
       "{\"error\":\"missing cli_session or token\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"wrong session",
       "/callback",
       {{"Content-Type", form}},
       "cli_session=other&token=t",
       400,
       "invalid cli_session\n",
       "text/plain; charset=utf-8",
       "",
       ""},
      {"session differs only in case",
       "/callback",
       {{"Content-Type", json}},
       JsonBody("0123456789ABCDEF0123456789ABCDEF", "t"),
       400,
       "{\"error\":\"invalid cli_session\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"fields in the query string are not read",
       "/callback?token=t&" + session,
       {{"Content-Type", form}},
       "x=1",
       400,
       "missing cli_session or token\n",
       "text/plain; charset=utf-8",
       "",
       ""},
      {"another body type yields no fields",
       "/callback",
       {{"Content-Type", "text/plain"}},
       session + "&token=t",
       400,
       "missing cli_session or token\n",
       "text/plain; charset=utf-8",
       "",
       ""},
      {"empty POST", "/callback", {}, "", 400, "missing cli_session or token\n", "text/plain; charset=utf-8", "", ""},
      {"broken JSON",
       "/callback",
       {{"Content-Type", "application/json; charset=utf-8"}},
       R"({"token":)",
       400,
       "{\"error\":\"bad request\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"JSON member of another type",
       "/callback",
       {{"Content-Type", json}},
       std::string(R"({"token":5,"cli_session":")") + kSession + R"("})",
       400,
       "{\"error\":\"bad request\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"JSON array",
       "/callback",
       {{"Content-Type", json}},
       "[]",
       400,
       "{\"error\":\"bad request\"}\n",
       "application/json; charset=utf-8",
       "",
       ""},
      {"bad form escape",
       "/callback",
       {{"Content-Type", form}},
       "token=%zz&" + session,
       400,
       "bad request\n",
       "text/plain; charset=utf-8",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, because an attempt keeps its first result and an earlier case
    // would hide a later one.
    auto srv = StartServer();
    ASSERT_TRUE(srv);
    Reply r = Send(srv->port(), "POST", c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status);
    // The page is checked by its title and its closing sentence, so its other markup can change
    // without breaking the test; other replies must match to the byte.
    if (c.content_type.starts_with("text/html")) {
      EXPECT_THAT(r.body, HasSubstr(c.reply));
      EXPECT_THAT(r.body, HasSubstr("<p>登录成功，可关闭此页面并返回终端。</p>"));
    } else {
      EXPECT_EQ(r.body, c.reply);
    }
    EXPECT_EQ(r.Header("Content-Type"), c.content_type);
    auto result = srv->Result();
    // With neither a token nor an error expected, the attempt must still be open, whatever the
    // reply said.
    if (c.token.empty() && c.error_text.empty()) {
      EXPECT_FALSE(result) << "changed nothing";
      continue;
    }
    // Stops here when there is no result, since the lines below dereference it.
    ASSERT_TRUE(result);
    if (c.error_text.empty()) {
      // The streamed message is evaluated only if the expectation fails, so reading err is valid
      // there.
      EXPECT_FALSE(result->err) << result->err->message();
      EXPECT_EQ(result->token, c.token);
    } else {
      ASSERT_TRUE(result->err);
      // An error hands over no token, even in the case whose body carries both.
      EXPECT_EQ(result->token, "");
      // The result has the plain error text, without the line break or JSON wrapping of the reply.
      EXPECT_EQ(result->err->message(), c.error_text);
    }
  }
}

// Pins the limit from both sides, then repeats the overrun with a body of undeclared length. Each
// block has its own server, so a result from one cannot satisfy another.
TEST(CallbackServer, BodyLimitIsOneMebibyte) {
  std::string head = JsonBody(kSession, "tok");
  // Pads with spaces up to exactly the limit. JSON allows blanks after the value, so the body
  // stays valid and its size alone decides the outcome.
  std::string at_limit = head + std::string(kCallbackBodyLimit - head.size(), ' ');
  {
    auto srv = StartServer();
    ASSERT_TRUE(srv);
    Reply r = Send(srv->port(), "POST", "/callback", {{"Content-Type", "application/json"}}, at_limit);
    EXPECT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(srv->Result());
    // Asking for the result a second time gives it again; Result does not use it up.
    EXPECT_EQ(srv->Result()->token, "tok");
  }
  {
    auto srv = StartServer();
    ASSERT_TRUE(srv);
    // One more space is the only difference from the accepted body.
    Reply r = Send(srv->port(), "POST", "/callback", {{"Content-Type", "application/json"}}, at_limit + " ");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\":\"bad request\"}\n");
    EXPECT_FALSE(srv->Result()) << "a body that cannot be read changes nothing";
  }
  {
    // A chunked body has no length up front; the limit counts what arrives.
    auto srv = StartServer();
    ASSERT_TRUE(srv);
    httplib::Client cli("127.0.0.1", srv->port());
    cli.set_read_timeout(10);
    // The token alone fills the limit, and the rest of the form, 12 + 32 + 7 = 51 bytes, takes it
    // over. All fields are otherwise valid, so a missing limit would show up as a success.
    std::string form = std::string("cli_session=") + kSession + "&token=" + std::string(kCallbackBodyLimit, 't');
    auto res = cli.Post(
        "/callback",
        [&](size_t offset, httplib::DataSink& sink) {
          // httplib calls this repeatedly with the number of bytes sent so far; done() ends the
          // body, as no length was announced.
          if (offset >= form.size()) {
            sink.done();
            return true;
          }
          // Sends pieces of up to 64 KiB, the last one being whatever remains.
          size_t n = std::min<size_t>(65536, form.size() - offset);
          return sink.write(form.data() + offset, n);
        },
        "application/x-www-form-urlencoded");
    // The client must receive a proper reply even though its upload was too large; a dropped
    // connection fails here.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "bad request\n");
    EXPECT_FALSE(srv->Result());
  }
}

// Follows one attempt through its stages: callbacks without the right session leave it open, the
// first right one settles it, and a second right one is answered but changes nothing.
TEST(CallbackServer, OnlyTheIssuedSessionEndsTheAttemptAndOnlyOnce) {
  auto srv = StartServer();
  ASSERT_TRUE(srv);
  const HeaderList json = {{"Content-Type", "application/json"}};
  // A well-formed body with a token, so the session is the only reason to refuse it.
  EXPECT_EQ(Send(srv->port(), "POST", "/callback", json, JsonBody("nope", "attacker")).status, 400);
  EXPECT_EQ(Send(srv->port(), "POST", "/callback", json, R"({"error":"access_denied"})").status, 400);
  EXPECT_FALSE(srv->Result()) << "still waiting";

  Reply right = Send(srv->port(), "POST", "/callback", json, JsonBody(kSession, "t2"));
  EXPECT_EQ(right.status, 200);
  Reply again = Send(srv->port(), "POST", "/callback", json, JsonBody(kSession, "t3"));
  EXPECT_EQ(again.status, 200) << "a later callback still gets its reply";
  EXPECT_EQ(again.body, R"({"ok":true})");
  // The result is already there, so Wait returns it although the background context has no
  // deadline.
  auto result = srv->Wait(base::Context::Background());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->err);
  // The first token stays, although the later callback was answered with the same success.
  EXPECT_EQ(result->token, "t2");
}

// Sends twelve valid callbacks at once, each with its own token. All must get a success reply, yet
// one token must be kept, unmixed and unchanged by the others.
TEST(CallbackServer, ConcurrentCallbacksHandOverExactlyOneToken) {
  auto srv = StartServer();
  ASSERT_TRUE(srv);
  constexpr int kN = 12;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<int> statuses(kN);
  std::vector<std::thread> threads;
  for (int i = 0; i < kN; ++i) {
    // Captures i by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      statuses[i] = Send(srv->port(), "POST", "/callback", {{"Content-Type", "application/json"}},
                         JsonBody(kSession, "tok-" + std::to_string(i)))
                        .status;
    });
  }
  // The statuses may be read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  auto first = srv->Result();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->err);
  std::set<std::string> sent;
  for (int i = 0; i < kN; ++i) sent.insert("tok-" + std::to_string(i));
  // Which callback wins depends on scheduling, so any of the tokens sent is accepted.
  EXPECT_TRUE(sent.count(first->token)) << first->token;
  // Reading through Wait after Result must give the same token, which shows that the choice is
  // final.
  EXPECT_EQ(srv->Wait(base::Context::Background())->token, first->token);
}

// Covers both ways a wait can end: its context running out, and a result arriving.
TEST(CallbackServer, WaitEndsWithItsContext) {
  auto srv = StartServer();
  ASSERT_TRUE(srv);
  // The deadline is 100 ms, while the check below allows 3 seconds, so a slow machine does not
  // fail the test but a wait that ignores its context does.
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100));
  auto t0 = base::Clock::now();
  // No callback was sent, so Wait has to come back without a result.
  EXPECT_FALSE(srv->Wait(ctx));
  EXPECT_LT(base::Clock::now() - t0, std::chrono::seconds(3));
  cancel();

  // A result that arrives while waiting ends the wait at once.
  std::thread poster([&] {
    // The pause gives the main thread time to be inside Wait. If it is not, the result is simply
    // found there already and the test still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send(srv->port(), "POST", "/callback", {{"Content-Type", "application/json"}}, JsonBody(kSession, "late"));
  });
  auto result = srv->Wait(base::Context::Background());
  // Joined before the assertion, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  poster.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->token, "late");
}

// The timeline is: the client sends 5 bytes at the start, the shutdown begins at about 150 ms, and
// the rest of the body follows at about 400 ms. The shutdown must let that request finish, keep
// its result and then refuse new connections.
TEST(CallbackServer, ShutdownStopsAcceptingButFinishesARequestInProgress) {
  auto srv = StartServer();
  ASSERT_TRUE(srv);
  // Copied so that the client thread and the check after the shutdown do not need to ask the
  // server.
  int port = srv->port();
  // A request whose body is still on its way when the shutdown starts.
  std::string body = JsonBody(kSession, "slow");
  // Written by the client thread and read after its join, so it needs no lock.
  int status = 0;
  std::thread slow([&] {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(10);
    auto res = cli.Post(
        "/callback", body.size(),
        [&](size_t offset, size_t, httplib::DataSink& sink) {
          // The first call, at offset 0, sends 5 bytes and then sleeps; the next one sends
          // everything left. The announced length tells the server that more is to come.
          if (offset == 0) {
            sink.write(body.data(), 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return true;
          }
          return sink.write(body.data() + offset, body.size() - offset);
        },
        "application/json");
    // No reply at all becomes -1, so a request cut off by the shutdown fails the check for 200.
    status = res ? res->status : -1;
  });
  // Must lie between the first bytes and the end of the 400 ms pause, or the shutdown would not
  // meet a half-sent request.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto t0 = base::Clock::now();
  srv->Shutdown(kShutdownGrace);
  // Shutdown must return once the request is done; using up the whole grace period fails here.
  EXPECT_LT(base::Clock::now() - t0, kShutdownGrace);
  slow.join();
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(srv->Stopped());
  // Send reports a failed connection as -1, which is what a closed port gives.
  EXPECT_EQ(Send(port, "GET", "/cli").status, -1) << "no longer listening";
  // The result outlives the shutdown, so a login can still collect it afterwards.
  ASSERT_TRUE(srv->Result());
  EXPECT_EQ(srv->Result()->token, "slow");
}

}  // namespace
}  // namespace zumira::auth
