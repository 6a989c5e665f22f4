// Start-up: commands that never touch the network load no network library (the dynamic loader's
// own trace tells), a command that does loads it on first use and still works, and a login serves
// its callback without any HTTP library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Libraries opened on first use, what they would bring along, and the HTTP server library that
// only the test fakes and tools use.
const char* const kLazyLibraries[] = {"libcurl.so",   "libcpp-httplib.so", "libqrencode.so",   "libssl.so",
                                      "libcrypto.so", "libnghttp2.so",     "libgssapi_krb5.so"};

TEST(Startup, NetworkFreeCommandsLoadNoNetworkLibrary) {
  Home home;
  // A configuration with a user MCP server, so that loading it strips built-in servers by URL.
  home.WriteConfig(R"({"models":{"active":"a","profiles":{"a":{"base_url":"https://api.example.com/v1","model":"m"}}},)"
                   R"("mcp":{"servers":[{"name":"s","transport":"streamable","url":"https://mcp.example.com/x"}]}})");
  const std::vector<std::vector<std::string>> commands = {
      {"-h"},
      {"help"},
      {"version"},
      {"config"},
      {"model"},
      {"models", "list"},
      {"models", "status"},
      {"skills", "list"},
      {"completion", "bash"},
      {"completion", "zsh"},
  };
  for (const auto& args : commands) {
    std::string name;
    for (const auto& a : args) name += a + " ";
    auto r = home.Run(args, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_THAT(r.err, HasSubstr("file=libc.so.6")) << name << ": the trace is there";
    for (const char* lib : kLazyLibraries) EXPECT_THAT(r.err, Not(HasSubstr(lib))) << name;
  }
}

// The login's callback server is the program's own: a login attempt (here one that times out with
// no browser to open) loads no HTTP library and no TLS.
TEST(Startup, LoginLoadsNoHttpLibrary) {
  Home home;
  auto r = home.Run({"login"}, {{"LD_DEBUG", "files"}, {"BROWSER", "/bin/false"}, {"ZUMIRA_LOGIN_TIMEOUT_MS", "300"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("请手动访问 http://127.0.0.1:")) << "the server was listening";
  EXPECT_THAT(r.err, HasSubstr("Error: 登录超时或已取消"));
  for (const char* lib : kLazyLibraries) EXPECT_THAT(r.err, Not(HasSubstr(lib)));
}

class StartupNetwork : public SandboxChat {};

// The proxy variables point nowhere; loopback never goes through a proxy, so the answer arrives.
TEST_F(StartupNetwork, OneShotLoadsCurlOnFirstUseAndAnswersWithProxySet) {
  fake.Push(fakes::Reply::SSE({fakes::ContentEvent("好")}));
  auto r =
      home.Run({"-p", "你好"},
               {{"LD_DEBUG", "files"}, {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"http_proxy", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "好\n");
  EXPECT_THAT(r.err, HasSubstr("file=libcurl.so.4 [0];  dynamically loaded by"));
  EXPECT_THAT(r.err, Not(HasSubstr("libcpp-httplib.so"))) << "only the tools use it";
}

}  // namespace
}  // namespace zumira::e2e
