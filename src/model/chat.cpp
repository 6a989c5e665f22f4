#include "model/chat.h"

#include "base/strings.h"
#include "config/config.h"
#include "model/chat_client.h"
#include "model/chat_records.h"

namespace zumira::model {

base::Result<Msg> Complete(const base::Context& ctx, const config::Config& cfg, const std::string& system,
                           const std::vector<Msg>& history, ProgressFunc progress, ReasoningFunc reasoning,
                           OrderRegistry* registry) {
  config::Config copy = cfg;
  if (auto st = config::ValidateModel(&copy); !st) return base::Fail(st.error());
  std::string api_key = config::ResolveModelAPIKey(copy);
  if (!progress) progress = [](std::string_view) {};

  // Not built yet: the order-service check, the MCP sessions with their tools and the tool loop
  // (which would use registry) belong here. Until then every completion is a plain one.
  (void)registry;
  return completePlain(ctx, copy, api_key, system, progress, reasoning, history);
}

base::Result<Msg> completePlain(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                const std::string& system, const ProgressFunc& progress,
                                const ReasoningFunc& reasoning, const std::vector<Msg>& history) {
  if (progress) progress("模型推理中…");
  chatReqTools req;
  req.Model = cfg.Model.Model;
  if (!base::IsBlank(system)) {
    chatMsg& sys = req.Messages.emplace_back();
    sys.Role = "system";
    sys.Content = system;
  }
  for (const auto& m : history) {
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
  out.Role = answer->Role.empty() ? "assistant" : std::move(answer->Role);
  out.Content = std::move(answer->Content);
  out.ReasoningContent = std::move(answer->ReasoningContent);
  return out;
}

}  // namespace zumira::model
