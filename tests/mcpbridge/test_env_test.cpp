// Process-wide setup, run before main: HOME is a fresh directory, and the order service's host set
// contains 127.0.0.1 (ZUMIRA_ORDER_MCP_URL is read once, when the build profile is fixed).
#include "mcpbridge/test_env.h"

#include "testing/support.h"

namespace zumira::mcpbridge::testenv {
namespace {

zumira::testing::ProcessHome& Setup() {
  static zumira::testing::ProcessHome setup("http://127.0.0.1/order/user/mcp");
  return setup;
}

// Runs at static initialisation, before any test.
[[maybe_unused]] const bool kInitialised = (Setup(), true);

}  // namespace

const std::string& Home() { return Setup().dir.path(); }

std::string LogText() { return zumira::testing::ReadFileOrEmpty(Home() + "/.zumira/logs/mcp.log"); }

config::MCPServerCfg OrderServer(int port) {
  config::MCPServerCfg srv;
  srv.Name = "岚栖咖啡点单mcp工具";
  srv.Transport = "streamable";
  srv.URL = "http://127.0.0.1:" + std::to_string(port) + "/order/user/mcp";
  srv.BearerEnv = "ZUMIRA_MCP_ORDER_TOKEN";
  return srv;
}

config::MCPServerCfg HTTPServer(const std::string& url) {
  config::MCPServerCfg srv;
  srv.Name = "other";
  srv.Transport = "streamable";
  srv.URL = url;
  return srv;
}

config::MCPServerCfg StdioFake(const std::string& mode, const std::string& record_file) {
  config::MCPServerCfg srv;
  srv.Name = "fake-stdio";
  srv.Transport = "stdio";
  srv.Command = ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE;
  srv.Args = std::vector<std::string>{mode};
  if (!record_file.empty()) srv.Args->push_back(record_file);
  return srv;
}

}  // namespace zumira::mcpbridge::testenv
