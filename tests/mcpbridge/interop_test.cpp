// Interoperability with MCP servers we did not write: the protocol's reference server over stdio
// and a streamable HTTP server built with the reference SDK (tests/interop). They need the npm
// packages that scripts/install-deps.sh installs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"
#include "net/line_splitter.h"
#include "platform/subprocess.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;
using ::testing::HasSubstr;

const std::string kInterop = std::string(ZUMIRA_TESTS_DIR) + "/interop";

// Fails the test (it does not skip) when the packages are missing.
bool PackagesPresent() {
  // Both packages are needed: the SDK for the HTTP server script and server-everything for the
  // stdio test.
  if (std::filesystem::exists(kInterop + "/node_modules/@modelcontextprotocol/sdk/package.json") &&
      std::filesystem::exists(kInterop + "/node_modules/@modelcontextprotocol/server-everything/package.json")) {
    return true;
  }
  // ADD_FAILURE records the failure but does not leave the function, so each caller has to return
  // when it gets false.
  ADD_FAILURE() << "the MCP reference packages are missing in " << kInterop
                << "/node_modules: run scripts/install-deps.sh (it runs npm ci there)";
  return false;
}

// tests/interop/http_server.mjs as a child process; stopped (killed and reaped) with the object.
class NodeHTTPServer {
 public:
  // A constructor cannot use the ASSERT macros, since they return from the function. Problems are
  // recorded with ADD_FAILURE and port_ stays 0, so a test must check ok() before it uses the URL.
  explicit NodeHTTPServer(std::vector<std::string> flags) {
    // The script path has to come before its flags, or node would take the flags as its own. For
    // {"--json"} the command is: node http_server.mjs --json --seconds 120, with the script's full
    // path.
    flags.insert(flags.begin(), kInterop + "/http_server.mjs");
    flags.insert(flags.end(), {"--seconds", "120"});
    auto proc = platform::Subprocess::Start(Context::Background(), {"node", flags, {}});
    if (!proc) {
      ADD_FAILURE() << "node: " << proc.error().message();
      return;
    }
    proc_ = std::move(*proc);
    // The first line announces the port, so waiting for it also waits until the server has
    // started. The 20 seconds bound a start that hangs.
    std::string line = ReadLine(std::chrono::seconds(20));
    if (!line.starts_with("port ")) {
      ADD_FAILURE() << "http_server.mjs did not start: " << base::Quote(line);
      return;
    }
    // Skips the five characters of "port ", so "port 40123" gives 40123.
    port_ = std::stoi(line.substr(5));
  }

  bool ok() const { return port_ > 0; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

  // The next line the server prints, or "" when none comes in time.
  std::string ReadLine(std::chrono::milliseconds limit) {
    // One deadline for the whole call, however many reads it takes to complete a line.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), limit);
    char buf[512];
    // A read need not match a line: it may bring several, which queue up in lines_ for later
    // calls, or only a part of one, in which case the loop reads on. The splitter is a member so
    // that its state lasts between reads and calls.
    while (lines_.empty()) {
      auto n = proc_->Read(ctx, buf, sizeof buf);
      // Deadline, read error and end of output all give "", so the caller cannot tell them apart.
      if (!n || *n == 0) return "";
      splitter_.Feed(std::string_view(buf, *n), [&](std::string_view l) { lines_.emplace_back(l); });
    }
    std::string l = lines_.front();
    lines_.erase(lines_.begin());
    return l;
  }

 private:
  // Null when the process could not be started; ReadLine dereferences it, so it must not be called
  // then.
  std::unique_ptr<platform::Subprocess> proc_;
  int port_ = 0;
  net::LineSplitter splitter_;
  std::vector<std::string> lines_;
};

TEST(Interop, ReferenceServerOverStdio) {
  if (!PackagesPresent()) return;
  config::MCPServerCfg srv;
  srv.Name = "everything";
  srv.Command = "node";
  srv.Args = std::vector<std::string>{kInterop + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js",
                                      "stdio"};
  // This one deadline covers opening, listing and both calls, so a silent server fails the test
  // instead of hanging it.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(60));
  auto sess = OpenToolSession(ctx, srv);
  ASSERT_TRUE(sess) << sess.error().message();
  auto tools = sess->ListTools(ctx);
  ASSERT_TRUE(tools) << tools.error().message();
  // Looks for the one tool it needs and leaves the rest of the list open, so the test does not
  // depend on what else the server offers.
  auto echo = std::find_if(tools->begin(), tools->end(), [](const Tool& t) { return t.Name == "echo"; });
  ASSERT_NE(echo, tools->end());
  // The schema is raw JSON text, hence the search for the name together with its quotes.
  EXPECT_THAT(echo->InputSchema, HasSubstr("\"message\""));
  EXPECT_FALSE(echo->Description.empty());

  auto res = sess->CallTool(ctx, "echo", R"({"message":"帮我点一杯拿铁"})");
  ASSERT_TRUE(res.ok()) << res.Err->message();
  EXPECT_EQ(res.Text, "Echo: 帮我点一杯拿铁");

  auto missing = sess->CallTool(ctx, "no_such_tool", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.Text, HasSubstr("no_such_tool"));
  // The failure of an unknown tool comes back as readable text, and the error repeats it word for
  // word.
  EXPECT_EQ(missing.Err->message(), missing.Text);
  EXPECT_TRUE(sess->Close());
}

// Runs the same conversation in the four combinations of reply format (event stream or plain JSON)
// and session handling (with or without a session), since each takes another path through the
// client.
TEST(Interop, SDKServerOverStreamableHTTP) {
  if (!PackagesPresent()) return;
  struct Mode {
    const char* name;
    std::vector<std::string> flags;
    // With a session, closing must tell the server, which then prints a line starting with
    // "deleted "; a stateless server has nothing to delete.
    bool stateful;
  } modes[] = {
      {"event stream, session", {}, true},
      {"JSON, session", {"--json"}, true},
      {"event stream, stateless", {"--stateless"}, false},
      {"JSON, stateless", {"--stateless", "--json"}, false},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    // Each mode gets its own server process, which ends with the loop body, so no session carries
    // over to the next mode.
    NodeHTTPServer server(m.flags);
    ASSERT_TRUE(server.ok());
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(60));
    // The extra slash makes the address end in /mcp/, which works only if the client strips it
    // before sending.
    auto sess = OpenToolSession(ctx, testenv::HTTPServer(server.URL() + "/"));
    ASSERT_TRUE(sess) << sess.error().message();
    auto tools = sess->ListTools(ctx);
    ASSERT_TRUE(tools) << tools.error().message();
    std::vector<std::string> names;
    for (const auto& t : *tools) names.push_back(t.Name);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("echo", "fail"));

    auto res = sess->CallTool(ctx, "echo", R"({"message":"hi 你好"})");
    ASSERT_TRUE(res.ok()) << res.Err->message();
    EXPECT_EQ(res.Text, "hi 你好");
    // The empty argument string has to reach the server as an empty object.
    auto failed = sess->CallTool(ctx, "fail", "");
    EXPECT_EQ(failed.Text, "it failed");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.Err->message(), "it failed");
    // Arguments the tool's schema refuses: the SDK reports an error result or an error reply.
    auto invalid = sess->CallTool(ctx, "echo", R"({"message":5})");
    // Only the failure is checked, because the text depends on how the SDK reports it.
    EXPECT_FALSE(invalid.ok());

    EXPECT_TRUE(sess->Close());
    if (m.stateful) {
      // The line comes from another process and may arrive after Close has returned, hence the
      // wait of up to 5 seconds.
      EXPECT_THAT(server.ReadLine(std::chrono::seconds(5)), ::testing::StartsWith("deleted "));
    }
  }
}

TEST(Interop, SDKServerRequiresItsToken) {
  if (!PackagesPresent()) return;
  NodeHTTPServer server({"--token", "interop-secret"});
  ASSERT_TRUE(server.ok());
  auto srv = testenv::HTTPServer(server.URL());
  auto refused = OpenToolSession(Context::Background(), srv);
  ASSERT_FALSE(refused);
  // The exact text also shows that a 401 from an ordinary server carries no token sentinel.
  EXPECT_EQ(refused.error().message(), "HTTP 401: unauthorized");

  ::setenv("ZUMIRA_TEST_INTEROP_TOKEN", "interop-secret", 1);
  srv.BearerEnv = "ZUMIRA_TEST_INTEROP_TOKEN";
  // The variable is removed right after opening, so the call below works only because the session
  // keeps the token it took when it was opened.
  auto sess = OpenToolSession(Context::Background(), srv);
  ::unsetenv("ZUMIRA_TEST_INTEROP_TOKEN");
  ASSERT_TRUE(sess) << sess.error().message();
  EXPECT_EQ(sess->CallTool(Context::Background(), "echo", R"({"message":"ok"})").Text, "ok");
  EXPECT_TRUE(sess->Close());
}

}  // namespace
}  // namespace zumira::mcpbridge
