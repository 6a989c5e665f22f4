// The tool-calling loop: the model asks for tool calls, they are checked (order registry, ordering
// guard), executed and answered, until the model answers in plain text or the request limit is hit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/tool.h"
#include "model/chat_records.h"
#include "model/mcp_tools.h"
#include "model/msg.h"

namespace zumira::model {

class OrderRegistry;

inline constexpr int kMaxToolRounds = 24;

// Appended to the system text whenever tools are offered.
extern const char* const kToolPolicyText;

// What the loop talks to: the model endpoint (one request body in, the assembled answer out) and
// the tool sessions (session position, MCP tool name, the model's argument text).
struct toolLoopIO {
  std::function<base::Result<assistantMessage>(const std::string& body)> ask;
  std::function<mcpbridge::ToolResult(size_t session, std::string_view name, std::string_view args)> call;
};

base::Result<Msg> runToolLoop(const toolLoopIO& io, const std::string& model, const std::string& system,
                              const toolRoutes& routes, const ProgressFunc& progress, const std::vector<Msg>& history,
                              const std::vector<chatToolDef>& defs, OrderRegistry* registry);

// runToolLoop over chatCompletionPreferStream and the open sessions.
base::Result<Msg> completeWithTools(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                    const std::string& system, const toolRoutes& routes,
                                    const ProgressFunc& progress, const std::vector<Msg>& history,
                                    toolSessions& sessions, const std::vector<chatToolDef>& defs,
                                    const ReasoningFunc& reasoning, OrderRegistry* registry);

}  // namespace zumira::model
