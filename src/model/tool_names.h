// Names under which MCP tools are offered to the model ("server__tool"), and the lower-case base
// name by which order-service tools are recognised whatever their server.
#pragma once

#include <string>
#include <string_view>

namespace zumira::model {

// ASCII letters and digits kept, every other character (non-ASCII included) "_"; lower case; runs
// of "_" reduced to one and "_" trimmed at both ends.
std::string slugForTool(std::string_view s);

// slug(server) or "srv<pos>", "__", slug(tool) or "tool".
std::string exportToolName(size_t session_pos, std::string_view server_name, std::string_view tool_name);

// The lower-case slug of an MCP tool name ("queryShopList" -> "queryshoplist").
std::string mcpToolBase(std::string_view mcp_name);

}  // namespace zumira::model
