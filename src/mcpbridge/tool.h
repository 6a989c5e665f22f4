// One tool as an MCP server lists it, and the outcome of calling one.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace zumira::mcpbridge {

struct Tool {
  std::string Name;
  std::string Description;
  std::string InputSchema;  // raw JSON text as received; empty when the server gave none
};

// A tool's text and its failure; both may be present (a tool that reports an error has a text).
struct ToolResult {
  std::string Text;
  std::optional<base::Error> Err;

  bool ok() const { return !Err.has_value(); }
};

}  // namespace zumira::mcpbridge
