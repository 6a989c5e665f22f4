// The session over an in-memory transport: handshake, ids, what reaches the caller and the log,
// whatever the server sends before its reply, and how a session ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"
#include "mcpbridge/transport.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the server does with one request: the messages it sends back, in order, read the way a
// real transport reads them (only the reply to the request's id ends the request); no reply among
// them reads as a transport that closed. With hang set, nothing comes until the context ends.
struct Answer {
  std::vector<std::string> messages;
  // A hanging answer never looks at messages, so the two are not combined.
  bool hang = false;
};

// The server side of a fake transport, shared with the test after the session took the transport.
struct FakeServer {
  // Looked up anew for each request, so a test can let the handshake pass with one function and
  // then assign another for the calls that follow.
  std::function<Answer(const std::string& method, int64_t id)> answer;
  std::optional<base::Error> notify_error;
  base::Status close_status = base::Ok();
  std::vector<std::string> sent;  // every message the session sent, as its JSON text
  int closes = 0;
  // Set by the transport's destructor. It shows that the session let go of the transport, which
  // closes alone can't tell.
  bool destroyed = false;
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
  ~FakeTransport() override { server_->destroyed = true; }

  base::Result<RawValue> request(const Context& ctx, int64_t id, std::string_view method,
                                 const base::Json& params) override {
    // Recorded before the answer is asked for, so a request that hangs or fails still counts in
    // sent.
    server_->sent.push_back(encodeRequest(id, method, params));
    Answer a = server_->answer(std::string(method), id);
    // Polls every 5 ms and then fails with the context's own reason, cancelled or past its
    // deadline. With a context that never ends this loop would not return, so a test that sets
    // hang must pass one that does or rely on the session's setup limit.
    if (a.hang) {
      while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return base::Fail(*ctx.Err());
    }
    for (const auto& m : a.messages) {
      // replyTo gives nothing for a message that is not the answer to this id, and the loop goes
      // on. Otherwise the inner result is returned as it is, value or error, and the messages
      // after it are never read.
      if (auto reply = replyTo(id, m)) return *reply;
    }
    return base::Fail("EOF");
  }
  base::Status notify(const Context&, std::string_view method, const base::Json& params) override {
    // As with requests, the message is recorded first, so a notification that fails is still in
    // sent.
    server_->sent.push_back(encodeNotification(method, params));
    if (server_->notify_error) return base::Fail(*server_->notify_error);
    return base::Ok();
  }
  base::Status Close() override {
    // Counted whatever status is returned, so a failing Close can be told from one that was not
    // called.
    ++server_->closes;
    return server_->close_status;
  }

 private:
  std::shared_ptr<FakeServer> server_;
};

std::string Result(int64_t id, const json& result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}
std::string ErrorReply(int64_t id, const std::string& message) {
  // The code and data members are there to be ignored: the tests expect the message alone as the
  // error's text.
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", message}, {"data", 1}}}}.dump();
}
// The extra pair of braces matters. nlohmann reads a list of string-keyed pairs as an object, and
// one more level around it makes an array, so content becomes an array holding a single text item.
json Text(const std::string& text) { return {{"content", {{{"type", "text"}, {"text", text}}}}}; }

// A well-behaved server: an empty initialize result, one tool, and tools that echo their name.
Answer Normal(const std::string& method, int64_t id) {
  if (method == "initialize") return {{Result(id, json::object())}};
  if (method == "tools/list") return {{Result(id, {{"tools", {{{"name", "echo"}}}}})}};
  return {{Result(id, Text("called"))}};
}

// These differ in the protocol version and in initialized_params, which decides whether the
// initialized notification carries an empty params object or has no params member.
const SessionOptions kStdioLike{.protocol_version = "2024-11-05", .initialized_params = false, .setup_limit = {}};
const SessionOptions kHTTPLike{.protocol_version = "2025-06-18", .initialized_params = true, .setup_limit = {}};

config::MCPServerCfg Server(const std::string& name) {
  config::MCPServerCfg srv;
  srv.Name = name;
  // The log test puts this same value into its arguments and its error reply and expects *** in
  // both places, so the two must be changed together.
  srv.Headers = config::StringMap{{"X-Api-Key", "sekrit-key-123"}};
  return srv;
}

struct Fixture {
  // Shared with the transport, which the session owns and may destroy. The test can still read
  // sent, closes and destroyed after that.
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  Fixture() { server->answer = Normal; }

  base::Result<ToolSession> Open(SessionOptions opts = kStdioLike, const Context& ctx = Context::Background(),
                                 const std::string& name = "fake") {
    return OpenToolSession(ctx, Server(name), std::make_unique<FakeTransport>(server), opts);
  }
};

TEST(Session, HandshakeThenIdsInOrder) {
  struct Case {
    SessionOptions opts;
    const char* initialized;
  } cases[] = {
      {kStdioLike, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
      {kHTTPLike, R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opts.protocol_version);
    // A new fixture for each case starts a new session, so the ids begin at 1 again and the
    // expected texts below hold for both.
    Fixture f;
    auto sess = f.Open(c.opts);
    ASSERT_TRUE(sess) << sess.error().message();
    auto tools = sess->ListTools(Context::Background());
    ASSERT_TRUE(tools) << tools.error().message();
    ASSERT_EQ(tools->size(), 1u);
    EXPECT_EQ((*tools)[0].Name, "echo");
    // The argument text "null" goes out as an empty object, as the last expected message shows.
    EXPECT_EQ(sess->CallTool(Context::Background(), "echo", "null").Text, "called");
    json init = json::parse(f.server->sent.at(0));
    EXPECT_EQ(init["id"], 1);
    EXPECT_EQ(init["params"]["protocolVersion"], c.opts.protocol_version);
    EXPECT_EQ(init["params"]["clientInfo"], json({{"name", "zumira-cli"}, {"version", "0.1.0"}}));
    // Compared as text, so member order counts: nlohmann's default object keeps its keys sorted,
    // which puts id before jsonrpc. The notification takes no id, so the list request is 2 and the
    // call is 3. The first message is left open here because its members were checked above.
    EXPECT_THAT(
        f.server->sent,
        ElementsAre(::testing::_, c.initialized, R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})",
                    R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"echo"}})"));
  }
}

TEST(Session, FailedHandshakeOpensNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> script;
    const char* err;
    // Messages sent before the open gave up. It is 1 when initialize fails, as the notification
    // must not follow, and 2 when the notification itself fails.
    size_t sent;
  } cases[] = {
      {"error reply to initialize",
       [](FakeServer& s) {
         s.answer = [](const std::string&, int64_t id) { return Answer{{ErrorReply(id, "not now")}}; };
       },
       "not now", 1},
      {"no reply to initialize", [](FakeServer& s) { s.answer = [](auto&, int64_t) { return Answer{}; }; }, "EOF", 1},
      {"notification fails", [](FakeServer& s) { s.notify_error = base::Error("HTTP 400: bad"); }, "HTTP 400: bad", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.script(*f.server);
    auto sess = f.Open();
    ASSERT_FALSE(sess);
    EXPECT_EQ(sess.error().message(), c.err);
    // Guards the order of the handshake: nothing more may go out after the step that failed.
    EXPECT_EQ(f.server->sent.size(), c.sent);
    // Dropped without the orderly end of an open session (no DELETE for a session never opened).
    EXPECT_TRUE(f.server->destroyed);
    EXPECT_EQ(f.server->closes, 0);
  }
}

TEST(Session, NotificationsAndStrayMessagesBeforeTheReplyAreSkipped) {
  Fixture f;
  f.server->answer = [](const std::string& method, int64_t id) {
    // The handshake must still succeed, so only the call gets the scripted stream.
    if (method != "tools/call") return Normal(method, id);
    // The call has id 2, since initialize took 1 and no list was asked for. Skipped in turn are
    // plain text, a message without an id, a request from the server with id 77, a result for 102
    // and one whose id is a string. The first result for 2 wins, and the second one is never read.
    return Answer{{
        "fake server: working on it",
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})",
        R"({"jsonrpc":"2.0","id":77,"method":"sampling/createMessage","params":{}})",
        Result(id + 100, Text("not ours")),
        R"({"jsonrpc":"2.0","id":"3","result":{}})",
        Result(id, Text("ours")),
        Result(id, Text("too late")),
    }};
  };
  auto sess = f.Open();
  ASSERT_TRUE(sess) << sess.error().message();
  auto res = sess->CallTool(Context::Background(), "echo", "{}");
  ASSERT_TRUE(res.ok()) << res.Err->message();
  EXPECT_EQ(res.Text, "ours");
}

TEST(Session, ErrorRepliesReachTheCallerAndTheLogWithoutSecrets) {
  Fixture f;
  f.server->answer = [](const std::string& method, int64_t id) {
    if (method == "tools/list") return Answer{{ErrorReply(id, "list refused")}};
    if (method == "tools/call") return Answer{{ErrorReply(id, "key sekrit-key-123 rejected")}};
    return Normal(method, id);
  };
  // The server name errsrv and the tool name err_tool are used by this test alone, so the log
  // lines looked for below can't come from another one.
  auto sess = f.Open(kStdioLike, Context::Background(), "errsrv");
  ASSERT_TRUE(sess) << sess.error().message();
  auto tools = sess->ListTools(Context::Background());
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error().message(), "list refused");

  // The secret goes out in the arguments and comes back in the error, so both the call line and
  // the result line of the log are put to the test.
  auto res = sess->CallTool(Context::Background(), "err_tool", R"({"k":"sekrit-key-123"})");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Text, "");
  // The caller gets the masked text too, not just the log.
  EXPECT_EQ(res.Err->message(), "key *** rejected");
  std::string log = testenv::LogText();
  EXPECT_THAT(log, HasSubstr(R"(call server=errsrv tool=err_tool args={"k":"***"})"));
  EXPECT_THAT(log, HasSubstr("result server=errsrv tool=err_tool error=key *** rejected"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("sekrit-key-123")));

  // A tool that reports its failure in its result: the text and the error both.
  f.server->answer = [](const std::string&, int64_t id) {
    return Answer{{Result(id, {{"content", {{{"type", "text"}, {"text", "boom"}}}}, {"isError", true}})}};
  };
  auto boom = sess->CallTool(Context::Background(), "boom", "{}");
  EXPECT_EQ(boom.Text, "boom");
  // The call counts as failed although a normal result came back: isError alone decides that, and
  // the result's text serves as the error message.
  ASSERT_FALSE(boom.ok());
  EXPECT_EQ(boom.Err->message(), "boom");
}

TEST(Session, ClosedTransportAndClosedSession) {
  Fixture f;
  f.server->close_status = base::Status(base::Fail("exit status 3"));
  auto sess = f.Open();
  ASSERT_TRUE(sess) << sess.error().message();
  // The server went away: its messages end without the reply.
  f.server->answer = [](const std::string&, int64_t id) { return Answer{{Result(id + 1, Text("x"))}}; };
  // The only message carries id 3 while the call has id 2, so the fake runs out of messages and
  // reports EOF.
  auto res = sess->CallTool(Context::Background(), "echo", "{}");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->message(), "EOF");
  // A failed request does not close the session. That is left to the owner, who must still call
  // Close.
  EXPECT_FALSE(sess->closed());

  auto st = sess->Close();
  // An error from the transport's Close is passed on, yet the session is closed and the transport
  // destroyed all the same. The second Close reports success instead of repeating the error.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exit status 3");
  EXPECT_TRUE(sess->closed());
  EXPECT_TRUE(f.server->destroyed);
  EXPECT_TRUE(sess->Close()) << "closing twice does nothing";
  EXPECT_EQ(f.server->closes, 1);

  // Counted before the two calls below, to prove that a closed session answers by itself and
  // passes nothing to the transport.
  size_t sent = f.server->sent.size();
  auto after = sess->CallTool(Context::Background(), "echo", "{}");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.Err->message(), "MCP 会话已关闭");
  auto tools = sess->ListTools(Context::Background());
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error().message(), "MCP 会话已关闭");
  EXPECT_EQ(f.server->sent.size(), sent);
}

TEST(Session, ContextEndedMidCall) {
  Fixture f;
  auto sess = f.Open();
  ASSERT_TRUE(sess) << sess.error().message();
  f.server->answer = [](const std::string& method, int64_t id) {
    // Only the first call after the handshake hangs. The next one has id 3 and is answered as
    // usual, so an id spent on a cancelled request is not used again.
    if (method == "tools/call" && id == 2) return Answer{{}, true};
    return Normal(method, id);
  };
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The thread holds cancel by reference, so it must be joined before this scope ends. It is
  // joined before the first assertion that can return, because destroying a joinable std::thread
  // terminates the program.
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  auto res = sess->CallTool(ctx, "slow", "{}");
  canceller.join();
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(base::Is(*res.Err, base::ErrCanceled())) << res.Err->message();
  // The end by cancellation is logged like any other failed call.
  EXPECT_THAT(testenv::LogText(), HasSubstr("result server=fake tool=slow error=context canceled"));
  // The session goes on with the next id.
  EXPECT_EQ(sess->CallTool(Context::Background(), "echo", "{}").Text, "called");
  EXPECT_THAT(f.server->sent.back(), HasSubstr(R"("id":3)"));
}

// Without a time limit of its own per exchange (a sub-process), the handshake and every list stop
// at the session's limit.
TEST(Session, SetupLimitBoundsHandshakeAndList) {
  SessionOptions limited = kStdioLike;
  limited.setup_limit = std::chrono::milliseconds(100);
  // The caller's own limit is far away; only the session's can end these in time.
  auto [caller, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(20));
  // One clock for both halves. Two limits of 100 ms fit far below the 10 seconds checked at the
  // end, while waiting for the caller's 20 seconds would not.
  auto start = std::chrono::steady_clock::now();
  {
    Fixture f;
    // Even initialize hangs here, so the limit has to end the open itself.
    f.server->answer = [](const std::string&, int64_t) { return Answer{{}, true}; };
    auto sess = f.Open(limited, caller);
    ASSERT_FALSE(sess);
    EXPECT_EQ(sess.error().message(), "context deadline exceeded");
  }
  Fixture f;
  auto sess = f.Open(limited, caller);
  ASSERT_TRUE(sess) << sess.error().message();
  // Swapped in after a normal handshake, so that the list alone runs into the limit.
  f.server->answer = [](const std::string& method, int64_t id) {
    if (method == "tools/list") return Answer{{}, true};
    return Normal(method, id);
  };
  auto tools = sess->ListTools(caller);
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error().message(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zumira::mcpbridge
