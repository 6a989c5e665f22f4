// The MCP call log ~/.zumira/logs/mcp.log: one line per tool call and per outcome, appended,
// opened once per process; a log that cannot be opened stays off without a word.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "base/result.h"

namespace zumira::mcpbridge {

// ~/.zumira/logs/mcp.log.
base::Result<std::string> mcpLogPath();
// The log's descriptor, opened on first use; -1 when logging is off.
int mcpLogWriter();
// Writes "<time> [mcp] <message><tail>\n" under the process-wide lock (tail: a long text that is
// written as it is rather than copied into the message).
void mcpLogLine(std::string_view message, std::string_view tail = {});

template <class... A>
void mcpLog(std::string_view format, const A&... args) {
  if (mcpLogWriter() < 0) return;
  mcpLogLine(base::Format(format, args...));
}

// RFC 3339 local time to the second with a numeric offset, or "Z" for UTC.
std::string rfc3339Local(std::time_t t);

void logMCPCallBefore(std::string_view server, std::string_view tool, std::string_view args);
void logMCPCallAfter(std::string_view server, std::string_view tool, std::string_view result,
                     const std::optional<base::Error>& err);

}  // namespace zumira::mcpbridge
