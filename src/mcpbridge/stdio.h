// The sub-process transport: newline-delimited JSON-RPC over a child's standard streams.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json_record.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/line_reader.h"
#include "mcpbridge/transport.h"
#include "platform/subprocess.h"

namespace zumira::mcpbridge {

inline constexpr const char* kStdioProtocolVersion = "2024-11-05";
// Time for the handshake and for listing tools when the server sets no "timeout".
inline constexpr std::chrono::seconds kDefaultStdioTimeout{60};

// The variables of this process a server inherits (besides its configured "env"): the login
// basics and the locale, never keys or tokens.
const std::vector<std::string>& stdioInheritedEnv();
// The server's "timeout", or kDefaultStdioTimeout.
std::chrono::seconds stdioTimeout(const config::MCPServerCfg& srv);

// One message per line: requests and notifications written to the child's standard input, its
// standard output read line by line; lines that are not the awaited reply are skipped.
class client : public Transport {
 public:
  // Starts "command" with "args", stdioInheritedEnv and the configured "env"; the process is
  // killed when ctx ends.
  static base::Result<std::unique_ptr<client>> dial(const base::Context& ctx, const config::MCPServerCfg& srv);
  // Kills and reaps a process that was not closed.
  ~client() override;

  // Writes the request and reads lines until the reply with its id: the raw result or the error.
  base::Result<RawValue> request(const base::Context& ctx, int64_t id, std::string_view method,
                                 const base::Json& params) override;
  base::Status notify(const base::Context& ctx, std::string_view method, const base::Json& params) override;
  // Closes standard input, kills the process at once and reaps it.
  base::Status Close() override;

  base::Status writeJSON(const base::Context& ctx, const std::string& text);
  // The next line of standard output; a line longer than kMaxStdioLineBytes fails this and every
  // later read.
  base::Result<std::string> readLine(const base::Context& ctx);

 private:
  explicit client(std::unique_ptr<platform::Subprocess> cmd) : cmd_(std::move(cmd)) {}

  std::unique_ptr<platform::Subprocess> cmd_;
  std::mutex wmu_;
  JsonRpcLineReader stdout_;
  std::vector<char> buf_ = std::vector<char>(4096);
  bool eof_ = false;
};

}  // namespace zumira::mcpbridge
