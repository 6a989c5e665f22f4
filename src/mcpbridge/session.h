// MCP tool sessions: open a session with one configured server (a sub-process over its standard
// streams, or a remote endpoint over streamable HTTP), list its tools, call them, close it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/tool.h"

namespace zumira::mcpbridge {

class client;
class streamClient;

// True for the remote HTTP transport, false for a sub-process.
bool useRemoteHTTP(const config::MCPServerCfg& srv);

// One open session; serves one task at a time. Closed by Close or when destroyed.
class ToolSession {
 public:
  ToolSession(ToolSession&&) noexcept;
  ToolSession& operator=(ToolSession&&) noexcept;
  ~ToolSession();

  base::Result<std::vector<Tool>> ListTools(const base::Context& ctx);
  // Logs the call and its outcome; args is raw JSON ("" and "null" stand for {}).
  ToolResult CallTool(const base::Context& ctx, std::string_view name, std::string_view args);
  // Sub-process: the outcome of reaping it. Remote: never an error. A closed session: nothing.
  base::Status Close();

  const config::MCPServerCfg& srv() const { return srv_; }
  bool closed() const { return !stream_ && !stdio_; }

 private:
  friend base::Result<ToolSession> OpenToolSession(const base::Context&, const config::MCPServerCfg&);
  explicit ToolSession(config::MCPServerCfg srv);

  config::MCPServerCfg srv_;
  std::unique_ptr<streamClient> stream_;
  std::unique_ptr<client> stdio_;
};

// The context bounds the whole session: a sub-process is killed when it ends.
base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv);

// Opens a session, lists its tools and closes it (the `mcp list` command).
base::Result<std::vector<Tool>> ListTools(const base::Context& ctx, const config::MCPServerCfg& srv);

}  // namespace zumira::mcpbridge
