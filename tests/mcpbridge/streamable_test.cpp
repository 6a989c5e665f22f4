// Sessions with a scripted MCP server over streamable HTTP on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "fakes/mcp_http_fake.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"
#include "mcpbridge/streamable.h"
#include "mcpbridge/test_env.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;
using fakes::McpHttpFake;
using fakes::McpHttpReply;
using fakes::McpHttpRequest;
using fakes::McpScript;
using nlohmann::json;
using ::testing::HasSubstr;

McpScript Events() { return McpScript().With(McpScript::Replies::Events); }

// Repeats the id of the request, so the answer is taken as the reply to it whatever the result is.
std::string Reply(const McpHttpRequest& req, const json& result) {
  return json{{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"result", result}}.dump();
}

// Answers the handshake normally and everything else with `other`.
McpHttpFake::Handler HandshakeThen(std::function<McpHttpReply(const McpHttpRequest&)> other) {
  // Both functions are captured by value, since the handler outlives this call. The handshake goes
  // to the plain script, so a test that uses this always gets as far as its first list or call.
  auto normal = fakes::ScriptedMcp({});
  return [normal, other](const McpHttpRequest& req) {
    if (req.rpc_method == "initialize" || req.rpc_method == "notifications/initialized") return normal(req);
    return other(req);
  };
}

TEST(Streamable, SessionIdTravelsOnEveryLaterMessageAndTheDelete) {
  McpHttpFake fake(fakes::ScriptedMcp(McpScript().With(McpScript::Replies::JsonInitThenEvents).Session("sess-42")));
  auto srv = testenv::HTTPServer(" " + fake.URL("/mcp") + "// ");
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_TRUE(sess) << sess.error().message();
  auto tools = sess->ListTools(Context::Background());
  ASSERT_TRUE(tools) << tools.error().message();
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].InputSchema, R"({"type":"object"})");
  auto res = sess->CallTool(Context::Background(), "echo", "null");
  ASSERT_TRUE(res.ok()) << res.Err->message();
  EXPECT_EQ(res.Text, "{}");
  EXPECT_TRUE(sess->Close());

  auto reqs = fake.Requests();
  // Three requests for the session's work and its handshake, one notification, and the DELETE that
  // Close sends because the server gave a session id.
  ASSERT_EQ(reqs.size(), 5u);
  std::vector<std::string> methods;
  for (const auto& r : reqs) {
    EXPECT_EQ(r.path, "/mcp") << "trailing slashes are removed";
    // The DELETE has no body and so no JSON-RPC method, which leaves "DELETE " with a blank at its
    // end.
    methods.push_back(r.method + " " + r.rpc_method);
  }
  EXPECT_THAT(methods, ::testing::ElementsAre("POST initialize", "POST notifications/initialized", "POST tools/list",
                                              "POST tools/call", "DELETE "));
  // The handshake.
  EXPECT_EQ(json::parse(reqs[0].body),
            json::parse(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
                        R"("clientInfo":{"name":"zumira-cli","version":"0.1.0"},"protocolVersion":"2025-06-18"}})"));
  EXPECT_EQ(reqs[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(reqs[2].rpc_id, 2);
  EXPECT_EQ(reqs[3].body, R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"echo"}})");
  // Covers the four POSTs only. The DELETE is checked after the loop, as it has no body to
  // describe.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reqs[i].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[i].Header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(reqs[i].Header("MCP-Protocol-Version"), "2025-06-18");
    // The id arrives with the reply to initialize, so that request can't carry it. The
    // notification right after it already must.
    EXPECT_EQ(reqs[i].Header("Mcp-Session-Id"), i == 0 ? "" : "sess-42") << i;
  }
  EXPECT_EQ(reqs[4].Header("Mcp-Session-Id"), "sess-42");
  EXPECT_EQ(reqs[4].Header("MCP-Protocol-Version"), "2025-06-18");
  EXPECT_EQ(reqs[4].body, "");
}

TEST(Streamable, WithoutSessionIdNoHeaderAndNoDelete) {
  // This script names no session id, so there is nothing to end on the server: Close succeeds
  // without a request, and three POSTs are all that is sent.
  McpHttpFake fake(fakes::ScriptedMcp({}));
  auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
  ASSERT_TRUE(sess) << sess.error().message();
  ASSERT_TRUE(sess->ListTools(Context::Background()));
  EXPECT_TRUE(sess->Close());
  for (const auto& r : fake.Requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_FALSE(r.HasHeader("Mcp-Session-Id"));
  }
  EXPECT_EQ(fake.Requests().size(), 3u);
}

TEST(Streamable, EventStreamShapes) {
  // The last case combines the three variations, which might work one by one and fail together.
  // Every row must give the same tools and texts.
  struct Case {
    const char* name;
    McpScript script;
  } cases[] = {
      {"plain", Events()},
      {"progress first", Events().ProgressFirst()},
      {"split data", Events().SplitData()},
      {"no final blank", Events().NoFinalBlank()},
      {"everything", Events().ProgressFirst().SplitData().NoFinalBlank()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McpHttpFake fake(fakes::ScriptedMcp(c.script));
    auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
    ASSERT_TRUE(sess) << sess.error().message();
    auto tools = sess->ListTools(Context::Background());
    ASSERT_TRUE(tools) << tools.error().message();
    EXPECT_EQ(tools->size(), 2u);
    auto res = sess->CallTool(Context::Background(), "echo", R"({"q":"拿铁"})");
    EXPECT_EQ(res.Text, R"({"q":"拿铁"})");
    auto boom = sess->CallTool(Context::Background(), "boom", "");
    EXPECT_EQ(boom.Text, "boom");
    ASSERT_FALSE(boom.ok());
    EXPECT_EQ(boom.Err->message(), "boom");
  }
}

TEST(Streamable, StopsReadingAtTheReplyWithoutDrainingTheStream) {
  // Initialize and the list are requests, each with a stream held open. Reading both to their end
  // would take about 20 seconds, far over the 3 allowed.
  McpHttpFake fake(fakes::ScriptedMcp(Events().HoldOpen()));
  auto start = std::chrono::steady_clock::now();
  auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
  ASSERT_TRUE(sess) << sess.error().message();
  ASSERT_TRUE(sess->ListTools(Context::Background()));
  // The server holds each stream open for ten seconds after the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Streamable, RequestOutcomes) {
  // The id in the text is that of the second call below, so the number of calls made before it
  // must not change.
  const std::string not_found = "SSE 响应中未找到 id=3 的 JSON-RPC 结果";
  struct Case {
    const char* name;
    std::function<McpHttpReply(const McpHttpRequest&)> reply;
    std::string text, err;  // the call's outcome
  } cases[] = {
      {"json error member",
       [](const McpHttpRequest& r) {
         return McpHttpReply{
             200,
             "application/json",
             {},
             json{{"jsonrpc", "2.0"}, {"id", r.rpc_id}, {"error", {{"code", -1}, {"message", "m"}}}}.dump()};
       },
       "", "m"},
      {"json with another id",
       [](const McpHttpRequest& r) {
         // Has id 10 when the call has 3. A well-formed reply to another id is passed over, not
         // taken as the result.
         return McpHttpReply{
             200, "application/json", {}, json{{"jsonrpc", "2.0"}, {"id", r.rpc_id + 7}, {"result", 1}}.dump()};
       },
       "", not_found},
      {"202 to a request",
       [](const McpHttpRequest&) {
         // A status of success with no body is no answer to a request, so it ends like a stream
         // without the reply.
         return McpHttpReply{202, "", {}, ""};
       },
       "", not_found},
      {"not json",
       [](const McpHttpRequest&) {
         return McpHttpReply{200, "text/plain", {}, "hello"};
       },
       "", not_found},
      {"events under a JSON content type",
       [](const McpHttpRequest& r) {
         // The body is in event form although the header says JSON, and the call still succeeds:
         // the content type alone does not decide how it is read.
         return McpHttpReply{200,
                             "application/json",
                             {},
                             fakes::SseEvent(Reply(r, {{"content", {{{"type", "text"}, {"text", "ok"}}}}}))};
       },
       "ok", ""},
      {"string id is not ours",
       [](const McpHttpRequest& r) {
         return McpHttpReply{200,
                             "application/json",
                             {},
                             json{{"jsonrpc", "2.0"}, {"id", std::to_string(r.rpc_id)}, {"result", 1}}.dump()};
       },
       "", not_found},
      {"event with an error",
       [](const McpHttpRequest& r) {
         // An error without a code is still an error, and its message becomes the call's.
         return McpHttpReply{
             200,
             "text/event-stream",
             {},
             fakes::SseEvent(json{{"jsonrpc", "2.0"}, {"id", r.rpc_id}, {"error", {{"message", "bad args"}}}}.dump())};
       },
       "", "bad args"},
      {"stream without our reply",
       [](const McpHttpRequest&) {
         // A comment, data that is not JSON and a result for id 99 are each passed over. Only the
         // end of the stream makes the call fail.
         return McpHttpReply{
             200, "text/event-stream", {}, ": hi\n\ndata: not json\n\n" + fakes::SseEvent(R"({"id":99,"result":1})")};
       },
       "", not_found},
      {"server error",
       [](const McpHttpRequest&) {
         // The status and the whole body go into the message, the line break included.
         return McpHttpReply{500, "text/plain", {}, "oops\nmore"};
       },
       "", "HTTP 500: oops\nmore"},
      {"result is a bare string",
       [](const McpHttpRequest& r) {
         return McpHttpReply{200, "application/json", {}, Reply(r, "plain")};
       },
       "\"plain\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McpHttpFake fake(HandshakeThen(c.reply));
    auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
    ASSERT_TRUE(sess) << sess.error().message();
    fake.ClearRequests();
    (void)sess->CallTool(Context::Background(), "echo", "{}");       // takes id 2, so the ids differ from the count
    auto res = sess->CallTool(Context::Background(), "echo", "{}");  // id 3
    EXPECT_EQ(res.Text, c.text);
    if (c.err.empty()) {
      EXPECT_TRUE(res.ok()) << res.Err->message();
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.Err->message(), c.err);
      // None of these failures, the HTTP 500 among them, may be mistaken for an invalid order
      // token.
      EXPECT_FALSE(base::Is(*res.Err, ErrOrderTokenInvalid()));
    }
  }
}

TEST(Streamable, NotificationStatuses) {
  // A notification needs no reply, so an empty or unrelated body is fine. The 302 is accepted too,
  // while the 400 fails the handshake with its status and body.
  struct Case {
    int status;
    std::string body;
    std::string err;  // empty: the handshake succeeds
  } cases[] = {{202, "", ""}, {200, "{}", ""}, {204, "", ""}, {302, "moved", ""}, {400, "bad", "HTTP 400: bad"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto normal = fakes::ScriptedMcp({});
    // Uses c and normal by reference. Both are declared before the fake, so they outlive it.
    McpHttpFake fake([&](const McpHttpRequest& req) {
      if (req.rpc_method == "notifications/initialized") return McpHttpReply{c.status, "text/plain", {}, c.body};
      return normal(req);
    });
    auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
    if (c.err.empty()) {
      EXPECT_TRUE(sess) << sess.error().message();
    } else {
      ASSERT_FALSE(sess);
      EXPECT_EQ(sess.error().message(), c.err);
    }
  }
}

TEST(Streamable, ConfiguredHeadersReplaceDefaultsAndBearerComesFromItsVariable) {
  McpHttpFake fake(fakes::ScriptedMcp({}));
  ::setenv("ZUMIRA_TEST_BEARER", "bearer   tok-123 ", 1);
  // The variable holds "bearer   tok-123 ", and the header sent is "Bearer tok-123": a prefix
  // already there is not doubled, whatever its case, and the spare blanks go.
  auto srv = testenv::HTTPServer(fake.URL());
  srv.BearerEnv = "ZUMIRA_TEST_BEARER";
  // The name is given in lower case on purpose. Header names ignore case, so it must replace the
  // default Accept, and the count of 1 below shows that it was not added next to it.
  srv.Headers = config::StringMap{{"accept", "application/json"}, {"X-Trace", "t1"}};
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_TRUE(sess) << sess.error().message();
  // Runs over the handshake as well, so configured headers and the token are on the very first
  // request.
  for (const auto& r : fake.Requests()) {
    EXPECT_EQ(r.HeaderCount("Accept"), 1u);
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("X-Trace"), "t1");
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-123");
  }
  ::unsetenv("ZUMIRA_TEST_BEARER");
}

TEST(Streamable, TimeLimitPerExchange) {
  struct Case {
    int timeout;
    std::chrono::milliseconds want;
  } cases[] = {{5, std::chrono::seconds(5)}, {0, std::chrono::seconds(120)}, {-3, std::chrono::seconds(120)}};
  for (const auto& c : cases) {
    config::MCPServerCfg srv;
    srv.Timeout = c.timeout;
    EXPECT_EQ(httpTimeout(srv), c.want) << c.timeout;
  }

  std::atomic<bool> release{false};
  McpHttpFake fake(HandshakeThen([&](const McpHttpRequest& r) {
    // Waits at most 200 times 20 ms, 4 seconds, which is longer than the upper bound of 3 checked
    // below. The flag lets it go early, so the end of the test need not wait for the rest.
    for (int i = 0; i < 200 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return McpHttpReply{200, "application/json", {}, Reply(r, json::object())};
  }));
  auto srv = testenv::HTTPServer(fake.URL());
  // One second for each exchange. The handshake is answered at once and stays within it, so only
  // the call runs out of time.
  srv.Timeout = 1;
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_TRUE(sess) << sess.error().message();
  auto start = std::chrono::steady_clock::now();
  auto res = sess->CallTool(Context::Background(), "echo", "{}");
  auto took = std::chrono::steady_clock::now() - start;
  // Set before the first assertion that could leave the test, or the handler would keep waiting.
  release = true;
  ASSERT_FALSE(res.ok());
  EXPECT_THAT(res.Err->message(), HasSubstr("time limit exceeded"));
  // The lower bound shows that the call really waited for its limit and did not fail for some
  // other reason.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(Streamable, CallerContextEndsARequest) {
  std::atomic<bool> release{false};
  McpHttpFake fake(HandshakeThen([&](const McpHttpRequest& r) {
    // Up to 5 seconds, so a call that ignored the cancel would go well past the 1.5 seconds
    // allowed.
    for (int i = 0; i < 250 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return McpHttpReply{200, "application/json", {}, Reply(r, json::object())};
  }));
  auto sess = OpenToolSession(Context::Background(), testenv::HTTPServer(fake.URL()));
  ASSERT_TRUE(sess) << sess.error().message();
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Takes its own copy of cancel, so the thread does not depend on the variable in this scope.
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto res = sess->CallTool(ctx, "echo", "{}");
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before any assertion can return, since destroying a thread that is still joinable
  // terminates the program.
  canceller.join();
  release = true;
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(base::Is(*res.Err, base::ErrCanceled())) << res.Err->message();
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(Streamable, CloseHasItsOwnFiveSecondLimit) {
  std::atomic<bool> release{false};
  auto normal = fakes::ScriptedMcp(McpScript().Session("s1"));
  McpHttpFake fake([&](const McpHttpRequest& req) {
    if (req.method == "DELETE") {
      // Up to 10 seconds, twice the limit on the client's side. A Close that takes between 4.5 and
      // 7 seconds was therefore ended by its own limit and not by the server's answer.
      for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return normal(req);
  });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto sess = OpenToolSession(ctx, testenv::HTTPServer(fake.URL()));
  ASSERT_TRUE(sess) << sess.error().message();
  cancel();  // the caller's context has ended; the DELETE is still sent
  auto start = std::chrono::steady_clock::now();
  // Succeeds although the DELETE was never answered in time: the server's silence does not make
  // closing fail.
  EXPECT_TRUE(sess->Close());
  auto took = std::chrono::steady_clock::now() - start;
  release = true;
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::milliseconds(7000));
  EXPECT_EQ(fake.Requests("DELETE").size(), 1u);
}

TEST(Streamable, MissingURLAndUnreachableServer) {
  config::MCPServerCfg srv;
  // The transport "sse" leads to the same HTTP client, and blanks alone count as no URL.
  srv.Transport = "sse";
  srv.URL = "  ";
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_FALSE(sess);
  EXPECT_EQ(sess.error().message(), "远端 HTTP MCP（streamable、sse 等）需要配置 url");

  int port;
  {
    // The fake lives only in this block. Once it is gone its port is known but nothing listens
    // there, so the connection fails without guessing a free port.
    McpHttpFake gone(fakes::ScriptedMcp({}));
    port = gone.port();
  }
  sess =
      OpenToolSession(Context::Background(), testenv::HTTPServer("http://127.0.0.1:" + std::to_string(port) + "/mcp"));
  ASSERT_FALSE(sess);
  // Only the request method is looked for, because the rest of the text depends on the system's
  // reason.
  EXPECT_THAT(sess.error().message(), HasSubstr("POST"));
}

TEST(Streamable, PackageListTools) {
  McpHttpFake fake(fakes::ScriptedMcp(Events().Session("s9")));
  auto tools = ListTools(Context::Background(), testenv::HTTPServer(fake.URL()));
  ASSERT_TRUE(tools) << tools.error().message();
  EXPECT_EQ(tools->size(), 2u);
  // The caller never sees the session, so the package's ListTools has to end it: exactly one
  // DELETE with the id the server gave.
  auto deletes = fake.Requests("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].Header("Mcp-Session-Id"), "s9");
}

}  // namespace
}  // namespace zumira::mcpbridge
