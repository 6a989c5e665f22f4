// Decoding of "tools/list" and "tools/call" results and the arguments of a call; shared by both
// transports.
#pragma once

#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/tool.h"

namespace zumira::mcpbridge {

// An object with "tools", else a bare list of tools; else the first decoding error.
base::Result<std::vector<Tool>> parseToolsListResult(const RawValue& raw);
base::Result<std::vector<Tool>> parseToolsListResult(std::string_view raw);
// The concatenated "text" items of "content"; "isError" with a non-blank text is an error too.
// A result that is not such an object gives its raw text, trimmed, and no error.
ToolResult parseToolCallResult(const RawValue& raw);
ToolResult parseToolCallResult(std::string_view raw);
// "" and "null" stand for {}; anything else must parse as JSON.
base::Result<base::Json> toolArguments(std::string_view args);
// The "tools/call" params.
base::Json toolsCallParams(std::string_view name, const base::Json& arguments);

}  // namespace zumira::mcpbridge
