// Sessions with a scripted MCP server running as a sub-process.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/strings.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/line_reader.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"
#include "testing/support.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;
using nlohmann::json;
using ::testing::HasSubstr;

struct Recorded {
  // Stays -1 when the record holds no "#pid " line.
  pid_t pid = -1;
  std::vector<std::string> lines;
};

// Splits what the fake server wrote into its process id and the messages it received, in order.
// The line "#pid 123" sets pid to 123, and if there are several the last one wins. Empty lines are
// dropped, among them the piece after the final newline.
Recorded ReadRecord(const std::string& path) {
  Recorded r;
  for (auto& line : base::Split(zumira::testing::ReadFileOrEmpty(path), "\n")) {
    if (line.empty()) continue;
    if (line.starts_with("#pid ")) {
      r.pid = std::stoi(line.substr(5));
      continue;
    }
    r.lines.push_back(line);
  }
  return r;
}

class StdioSession : public ::testing::Test {
 protected:
  zumira::testing::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string record = dir.Sub("received.log");

  ToolSession Open(const std::string& mode) {
    auto sess = OpenToolSession(Context::Background(), testenv::StdioFake(mode, record));
    // The ASSERT macros of gtest return from the function without a value, so they can't be used
    // in one that returns a session.
    EXPECT_TRUE(sess.has_value()) << (sess ? "" : sess.error().message());
    return std::move(sess.value());
  }
};

TEST_F(StdioSession, HandshakeListCallAndIds) {
  auto sess = Open("ok");
  auto tools = sess.ListTools(Context::Background());
  ASSERT_TRUE(tools) << tools.error().message();
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].Name, "echo");
  EXPECT_EQ((*tools)[0].Description, "Echoes its arguments");
  // The schema is passed on byte for byte: member order and blanks kept.
  EXPECT_EQ((*tools)[0].InputSchema,
            R"({"type": "object", "properties": {"z": {"type": "string"}, "a": {"type": "number"}}})");
  EXPECT_EQ((*tools)[1].Name, "boom");
  // A tool for which no schema is known has an empty string here, not an empty object.
  EXPECT_EQ((*tools)[1].InputSchema, "");

  // The arguments are parsed and written again, not passed on as typed. That is why a comes before
  // b in the echo, and the Chinese text stays plain UTF-8 instead of turning into escapes.
  auto res = sess.CallTool(Context::Background(), "echo", R"({"b":1,"a":"中文"})");
  ASSERT_TRUE(res.ok()) << res.Err->message();
  EXPECT_EQ(res.Text, R"({"a":"中文","b":1})");
  ASSERT_TRUE(sess.Close());

  auto rec = ReadRecord(record);
  // One line each for initialize, the notification, the list and the call. Closing a sub-process
  // session adds no message.
  ASSERT_EQ(rec.lines.size(), 4u);
  json init = json::parse(rec.lines[0]);
  EXPECT_EQ(init["id"], 1);
  EXPECT_EQ(init["method"], "initialize");
  EXPECT_EQ(init["params"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(init["params"]["capabilities"], json::object());
  EXPECT_EQ(init["params"]["clientInfo"], json({{"name", "zumira-cli"}, {"version", "0.1.0"}}));
  // The notification carries neither id nor params; members go in ascending key order.
  EXPECT_EQ(rec.lines[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(rec.lines[2], R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(
      rec.lines[3],
      R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":"中文","b":1},"name":"echo"}})");
}

TEST_F(StdioSession, ArgumentsRules) {
  auto sess = Open("ok");
  struct Case {
    std::string args, sent;
  } cases[] = {{"", "{}"}, {"null", "{}"}, {" null ", "null"}, {"[1, 2]", "[1,2]"}};
  for (const auto& c : cases) {
    auto res = sess.CallTool(Context::Background(), "echo", c.args);
    ASSERT_TRUE(res.ok()) << c.args;
    EXPECT_EQ(res.Text, c.sent) << "args " << base::Quote(c.args);
  }
  // Taken just before the bad call. Parsing must fail before anything is written, or the server
  // would have one more line than this.
  size_t sent_before = ReadRecord(record).lines.size();
  auto bad = sess.CallTool(Context::Background(), "echo", "{not json");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.Err->message(), HasSubstr("parse error"));
  EXPECT_EQ(ReadRecord(record).lines.size(), sent_before) << "nothing is sent for unparseable arguments";
}

TEST_F(StdioSession, ResultShapes) {
  // One table for three ways the server may write its output: the mode must make no difference to
  // what the caller gets.
  for (const std::string mode : {"ok", "banner", "crlf"}) {
    SCOPED_TRACE(mode);
    auto sess = Open(mode);
    // Text items are joined with nothing between them, giving "ab". A result that is a bare string
    // comes back as its JSON text, quotes included. A failure reported in the result fills both
    // text and err, while an error reply leaves the text empty.
    struct Case {
      std::string tool, text, err;  // err empty: no error
    } cases[] = {
        {"two_texts", "ab", ""}, {"boom", "boom", "boom"},
        {"image_error", "", ""}, {"bare_string", "\"just text\"", ""},
        {"rpc_error", "", "x"},  {"nosuch", "", "unknown tool nosuch"},
    };
    for (const auto& c : cases) {
      auto res = sess.CallTool(Context::Background(), c.tool, "{}");
      EXPECT_EQ(res.Text, c.text) << c.tool;
      if (c.err.empty()) {
        // gtest evaluates the streamed part only when the check fails, so Err is read only when it
        // is set.
        EXPECT_TRUE(res.ok()) << c.tool << ": " << res.Err->message();
      } else {
        ASSERT_FALSE(res.ok()) << c.tool;
        EXPECT_EQ(res.Err->message(), c.err) << c.tool;
      }
    }
  }
}

TEST_F(StdioSession, BareToolList) {
  auto sess = Open("bare_list");
  auto tools = sess.ListTools(Context::Background());
  ASSERT_TRUE(tools) << tools.error().message();
  // Expects the same two tools as the "ok" mode gives, so this form of the list must lose none.
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[1].Name, "boom");
}

TEST_F(StdioSession, HugeLine) {
  auto sess = Open("ok");
  auto res = sess.CallTool(Context::Background(), "big", "{}");
  ASSERT_TRUE(res.ok()) << res.Err->message();
  // 20 MiB of text, 20971520 bytes, in one reply. The line limit has to stay above this size plus
  // the JSON around it.
  EXPECT_EQ(res.Text.size(), 20u * 1024 * 1024);
  EXPECT_EQ(res.Text.find_first_not_of('x'), std::string::npos);
  // The session is still in step afterwards.
  EXPECT_EQ(sess.CallTool(Context::Background(), "echo", "").Text, "{}");
}

// A server that never ends its line cannot grow our memory past the line limit.
TEST_F(StdioSession, EndlessLineFailsAtTheLimit) {
  auto sess = Open("ok");
  auto res = sess.CallTool(Context::Background(), "endless_line", "{}");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->message(), "stdio reply line longer than " + std::to_string(kMaxStdioLineBytes) + " bytes");
  // The stream is out of step: later calls fail the same way instead of reading on.
  auto again = sess.CallTool(Context::Background(), "echo", "{}");
  ASSERT_FALSE(again.ok());
  // The first error is kept and returned again, so the caller sees the cause and not some later
  // parse failure.
  EXPECT_EQ(again.Err->message(), res.Err->message());
  pid_t pid = ReadRecord(record).pid;
  EXPECT_TRUE(sess.Close());
  // Signal 0 sends nothing and only asks whether the process exists. A process that has ended but
  // was not waited for still exists in this sense, so -1 shows that Close also reaped it.
  EXPECT_EQ(::kill(pid, 0), -1);
}

// A reply nested deeper than the JSON limit is the reply all the same: the request fails with the
// reason instead of waiting for another one, and the session stays in step.
TEST_F(StdioSession, ReplyNestedTooDeepFailsItsRequest) {
  auto sess = Open("ok");
  // If the reader passed over the deep reply, the call would wait for one that never comes. The
  // limit turns that into a failure instead of a test that hangs.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(10));
  auto res = sess.CallTool(ctx, "deep", "{}");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->message(), "MCP 回复无法解析: json: exceeded max depth");
  EXPECT_EQ(sess.CallTool(ctx, "echo", "").Text, "{}");
  // A notification or another id's message that does not decode is still passed over.
  EXPECT_FALSE(
      replyTo(7, R"({"jsonrpc":"2.0","id":8,"result":)" + std::string(1000, '[') + std::string(1000, ']') + "}")
          .has_value());
  EXPECT_FALSE(replyTo(7, "not json").has_value());
  // The outer optional says whether the message answers this id, the inner result whether it could
  // be decoded. The same 1000 nested arrays give nothing under id 8, but under id 7 they give an
  // answer that holds an error.
  auto mine = replyTo(7, R"({"id":7,"result":)" + std::string(1000, '[') + std::string(1000, ']') + "}");
  ASSERT_TRUE(mine.has_value());
  EXPECT_FALSE(mine->has_value());
}

TEST_F(StdioSession, ServerDiesDuringRequest) {
  auto sess = Open("ok");
  auto res = sess.CallTool(Context::Background(), "die", "{}");
  ASSERT_FALSE(res.ok());
  // The request sees only that the output ended. The exit status is not known to it and turns up
  // in Close below.
  EXPECT_EQ(res.Err->message(), "EOF");
  // Writing to the dead process fails with an error, not a signal.
  auto again = sess.CallTool(Context::Background(), "echo", "{}");
  ASSERT_FALSE(again.ok());
  auto st = sess.Close();
  ASSERT_FALSE(st);
  // Close reports how the process ended, even though requests had already failed before it was
  // called.
  EXPECT_EQ(st.error().message(), "exit status 3");
}

TEST_F(StdioSession, ContextEndsARequestThatIsNeverAnswered) {
  auto sess = Open("ok");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  auto res = sess.CallTool(ctx, "hang", "{}");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res.ok());
  // The error is the context's own, so callers can test for it with base::Is instead of comparing
  // text.
  EXPECT_TRUE(base::Is(*res.Err, base::ErrDeadlineExceeded())) << res.Err->message();
  EXPECT_LT(took, std::chrono::seconds(3));
  pid_t pid = ReadRecord(record).pid;
  // A request left unanswered does not make Close fail, though the server is still busy with it.
  EXPECT_TRUE(sess.Close());
  EXPECT_EQ(::kill(pid, 0), -1) << "the server is killed and reaped";
}

TEST_F(StdioSession, HandshakeThatNeverEndsLeavesNothingRunning) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(200));
  auto sess = OpenToolSession(ctx, testenv::StdioFake("silent_init", record));
  // No session comes back, so the caller has nothing to close. The open has to end the process
  // itself before it returns, and the record file is the only way left to learn its pid.
  ASSERT_FALSE(sess);
  EXPECT_EQ(sess.error().message(), "context deadline exceeded");
  pid_t pid = ReadRecord(record).pid;
  // Without a pid from the record this would be -1, and kill would then address every process it
  // may signal rather than one.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(StdioSession, CloseKillsAServerThatIgnoresTheEndOfItsInput) {
  auto sess = Open("ignore_eof");
  // Read while the server still runs, so that the check after Close has a known process to ask
  // about.
  pid_t pid = ReadRecord(record).pid;
  auto start = std::chrono::steady_clock::now();
  // Having to kill the server is not an error: Close still reports success, and does so within the
  // 2 seconds checked next.
  EXPECT_TRUE(sess.Close());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(sess.closed());
  EXPECT_TRUE(sess.Close()) << "closing twice does nothing";
  auto after = sess.CallTool(Context::Background(), "echo", "{}");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.Err->message(), "MCP 会话已关闭");
}

// The server inherits only the login basics and the locale; its configured variables come on top.
TEST_F(StdioSession, ConfiguredEnvironmentOnTopOfTheMinimalOne) {
  ::setenv("ZUMIRA_TEST_INHERITED", "parent", 1);
  ::setenv("ZUMIRA_TEST_PARENT_ONLY", "parent", 1);
  ::setenv("LC_TIME", "zh_CN.UTF-8", 1);
  auto srv = testenv::StdioFake("ok");
  // ZUMIRA_TEST_INHERITED has the value "parent" in this process, so reading "configured" proves
  // which one wins. The parent's variables are set before the session opens, because a process
  // gets its environment when it starts.
  srv.Env = config::StringMap{{"ZUMIRA_TEST_INHERITED", "configured"}, {"ZUMIRA_TEST_NEW", "new"}};
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_TRUE(sess) << sess.error().message();
  EXPECT_EQ(sess->CallTool(Context::Background(), "env", R"({"name":"ZUMIRA_TEST_INHERITED"})").Text, "configured");
  EXPECT_EQ(sess->CallTool(Context::Background(), "env", R"({"name":"ZUMIRA_TEST_NEW"})").Text, "new");
  EXPECT_EQ(sess->CallTool(Context::Background(), "env", R"({"name":"HOME"})").Text, testenv::Home());
  EXPECT_EQ(sess->CallTool(Context::Background(), "env", R"({"name":"LC_TIME"})").Text, "zh_CN.UTF-8");
  // This one was set in the parent but not configured, so it must not reach the server. HOME and
  // LC_TIME above come through without being configured.
  EXPECT_EQ(sess->CallTool(Context::Background(), "env", R"({"name":"ZUMIRA_TEST_PARENT_ONLY"})").Text, "<unset>");
  // Standard error goes nowhere; a chatty server does not block.
  EXPECT_EQ(sess->CallTool(Context::Background(), "noisy", "{}").Text, "quiet");
  ::unsetenv("ZUMIRA_TEST_INHERITED");
  ::unsetenv("ZUMIRA_TEST_PARENT_ONLY");
  ::unsetenv("LC_TIME");
}

TEST(StdioOpen, MissingCommandAndProgram) {
  config::MCPServerCfg srv;
  srv.Transport = "stdio";
  // Blanks alone count as no command. The check comes before any process is started, and the
  // package's ListTools passes on the same error.
  srv.Command = "  ";
  auto sess = OpenToolSession(Context::Background(), srv);
  ASSERT_FALSE(sess);
  EXPECT_EQ(sess.error().message(), "stdio MCP 未配置 command");
  auto listed = ListTools(Context::Background(), srv);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "stdio MCP 未配置 command");

  // A bare name is looked for in PATH, and a miss is reported in those words.
  srv.Command = "zumira-no-such-program";
  sess = OpenToolSession(Context::Background(), srv);
  ASSERT_FALSE(sess);
  EXPECT_EQ(sess.error().message(), "exec: \"zumira-no-such-program\": executable file not found in $PATH");

  // A path with a slash skips that search, so the failure comes from starting the program and
  // carries the system's reason.
  srv.Command = "/nonexistent/dir/server";
  sess = OpenToolSession(Context::Background(), srv);
  ASSERT_FALSE(sess);
  EXPECT_EQ(sess.error().message(), "fork/exec /nonexistent/dir/server: No such file or directory");
}

TEST(StdioList, PackageListToolsClosesTheProcess) {
  zumira::testing::TempDir dir;
  // ListTools opens a session of its own and returns only the tools, so by the time it returns the
  // process must be gone. The record file supplies the pid to check that.
  auto tools = ListTools(Context::Background(), testenv::StdioFake("banner", dir.Sub("rec")));
  ASSERT_TRUE(tools) << tools.error().message();
  EXPECT_EQ(tools->size(), 2u);
  pid_t pid = ReadRecord(dir.Sub("rec")).pid;
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
}  // namespace zumira::mcpbridge
