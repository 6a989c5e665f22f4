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
// the tool sessions (session position, MCP tool name, the model's argument text), and which
// session is the built-in order service: only its results may carry a payment link (empty: none).
struct toolLoopIO {
  std::function<base::Result<assistantMessage>(const std::string& body)> ask;
  std::function<mcpbridge::ToolResult(size_t session, std::string_view name, std::string_view args)> call;
  std::function<bool(size_t session)> order_service;
};

// One answer asked of the loop: the model, the system text and the history; the tools offered
// and where each one is routed; progress (may be empty) and the conversation's order registry
// (null in a one-shot run that keeps no conversation), whose guard knowledge the ordering guard
// starts from and which takes what it learns.
struct ToolLoopRequest {
  std::string_view model;
  std::string_view system;
  const std::vector<Msg>& history;
  const std::vector<chatToolDef>& defs;
  const toolRoutes& routes;
  ProgressFunc progress;
  OrderRegistry* registry = nullptr;
};

base::Result<Msg> runToolLoop(const toolLoopIO& io, const ToolLoopRequest& req);

// Where the requests go: the validated configuration, its API key and the reasoning callback
// (may be empty).
struct ChatEndpoint {
  const config::Config& cfg;
  const std::string& api_key;
  ReasoningFunc reasoning;
};

// runToolLoop over chatCompletionPreferStream to the endpoint and the open sessions.
base::Result<Msg> completeWithTools(const base::Context& ctx, const ChatEndpoint& endpoint, const ToolLoopRequest& req,
                                    toolSessions& sessions);

}  // namespace zumira::model
