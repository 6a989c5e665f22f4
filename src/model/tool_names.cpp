/*
 * Turns names into slugs and joins two into one exported name, with fallbacks so that neither half
 * is empty.
 */
#include "model/tool_names.h"

namespace zumira::model {

std::string slugForTool(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // "Get  Shop!" grows to "get_shop_" here; the loop after this one trims the end.
    char ch = keep ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
    // Every byte of a non-ASCII character becomes "_", and runs collapse below anyway.
    if (ch == '_' && (out.empty() || out.back() == '_')) continue;
    out += ch;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::string exportToolName(size_t session_pos, std::string_view server_name, std::string_view tool_name) {
  std::string server = slugForTool(server_name);
  if (server.empty()) server = "srv" + std::to_string(session_pos);
  std::string tool = slugForTool(tool_name);
  if (tool.empty()) tool = "tool";
  // Neither half holds "__" or ends in "_", so the first "__" is always the separator.
  return server + "__" + tool;
}

std::string mcpToolBase(std::string_view mcp_name) { return slugForTool(mcp_name); }

}  // namespace zumira::model
