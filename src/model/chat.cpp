/*
 * Answers a conversation on one of two paths. A validated copy of the configuration is used to
 * collect the MCP tools; the model is then asked either once without tools, or through the tool
 * loop with the collected definitions, routes and sessions. Servers that are configured but yield
 * no tools end in an error, not in a plain answer. The plain path turns the system text and a
 * bounded window of the history into one request and hands the reply back as a message.
 */
#include "model/chat.h"

#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/mcp_servers.h"
#include "mcpbridge/errors.h"
#include "model/chat_client.h"
#include "model/chat_records.h"
#include "model/mcp_tools.h"
#include "model/request_body.h"
#include "model/tool_loop.h"

namespace zumira::model {

base::Result<Msg> Complete(const base::Context& ctx, const config::Config& cfg, const std::string& system,
                           const std::vector<Msg>& history, ProgressFunc progress, ReasoningFunc reasoning,
                           OrderRegistry* registry) {
  config::Config copy = cfg;
  if (auto st = config::ValidateModel(&copy); !st) return base::Fail(st.error());
  std::string api_key = config::ResolveModelAPIKey(copy);
  if (auto st = config::ValidateZumiraOrderMCP(&copy); !st) return base::Fail(st.error());
  // From here on progress can be called, so the code below needs no check for an empty one.
  if (!progress) progress = [](std::string_view) {};

  // The sessions close when `tools` goes, on every way out below.
  collectedTools tools = collectMCPTools(ctx, copy, progress);
  // The invalid order token is tested first because the general message below would hide it.
  // tools.err may also be absent, which leaves the last message.
  if (tools.servers > 0 && tools.defs.empty()) {
    if (tools.err && base::Is(*tools.err, mcpbridge::ErrOrderTokenInvalid())) {
      return base::Fail(mcpbridge::TokenInvalidError(*tools.err));
    }
    if (tools.err) {
      return base::Fail(base::MakeError(
          "已配置 MCP 但未加载到任何工具（请检查 URL、网络与 bearer_env 对应环境变量中的令牌）。\n%w", *tools.err));
    }
    return base::Fail("已配置 MCP 但工具列表为空");
  }
  if (auto err = ensureZumiraOrderToolsLoaded(copy, tools.routes, tools.sessions, tools.err)) return base::Fail(*err);
  // Empty definitions get this far only when no server was counted, since the branch above has
  // returned for the others.
  if (tools.defs.empty()) return completePlain(ctx, copy, api_key, system, progress, reasoning, history);
  return completeWithTools(ctx, {.cfg = copy, .api_key = api_key, .reasoning = reasoning},
                           {.model = copy.Model.Model,
                            .system = system,
                            .history = history,
                            .defs = tools.defs,
                            .routes = tools.routes,
                            .progress = progress,
                            .registry = registry},
                           tools.sessions);
}

base::Result<Msg> completePlain(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                const std::string& system, const ProgressFunc& progress, const ReasoningFunc& reasoning,
                                const std::vector<Msg>& history) {
  if (progress) progress("模型推理中…");
  chatReqTools req;
  req.Model = cfg.Model.Model;
  if (!base::IsBlank(system)) {
    chatMsg& sys = req.Messages.emplace_back();
    sys.Role = "system";
    sys.Content = system;
  }
  historyWindow window = boundHistory(history);
  if (std::string notice = historyNotice(window); !notice.empty() && progress) progress(notice);
  // Messages before window.first are not sent. The system text was added separately, so the window
  // cannot drop it.
  for (size_t i = window.first; i < history.size(); ++i) {
    const Msg& m = history[i];
    chatMsg& out = req.Messages.emplace_back();
    out.Role = m.Role;
    out.Content = m.Content;
    out.ReasoningContent = m.ReasoningContent;
  }
  auto body = encodeChatRequest(req);
  if (!body) return base::Fail(body.error());
  auto answer = chatCompletionPreferStream(ctx, cfg, api_key, *body, reasoning);
  if (!answer) return base::Fail(answer.error());
  Msg out;
  // A reply without a role counts as the assistant's.
  out.Role = answer->Role.empty() ? "assistant" : std::move(answer->Role);
  out.Content = std::move(answer->Content);
  out.ReasoningContent = std::move(answer->ReasoningContent);
  return out;
}

}  // namespace zumira::model
