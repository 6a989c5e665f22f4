// Shared setup of the mcpbridge tests: the temporary HOME every test runs with (the call log
// lands there), and the order-service endpoint pointed at loopback.
#pragma once

#include <string>

#include "config/config.h"

namespace zumira::mcpbridge::testenv {

// The HOME set for the whole test process before anything ran.
const std::string& Home();
// Reads the call log of this process (empty when absent).
std::string LogText();

// The order service as the built-in server would be, at a loopback endpoint ("/order/user/mcp").
config::MCPServerCfg OrderServer(int port);
// Any other remote server.
config::MCPServerCfg HTTPServer(const std::string& url);
// A sub-process server running the scripted stdio fake in a mode, recording to record_file.
config::MCPServerCfg StdioFake(const std::string& mode, const std::string& record_file = "");

}  // namespace zumira::mcpbridge::testenv
