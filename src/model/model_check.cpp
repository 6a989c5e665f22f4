/*
 * Tries a model profile by sending a one-token request through postChat, the chat client's own
 * call, and turns the outcome into a ModelCheck. Failures of transport, status and reply shape all
 * pass through Failed, which prepares the text for display.
 */
#include "model/model_check.h"

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "config/config.h"
#include "model/chat_client.h"

namespace zumira::model {
namespace {

std::string CheckBody(const std::string& model) {
  base::Json body = {{"model", model},
                     {"messages", base::Json::array({{{"role", "user"}, {"content", "ping"}}})},
                     {"max_tokens", 1},
                     {"stream", false}};
  return base::DumpJson(body);
}

ModelCheck Failed(std::string_view why, const std::string& api_key) {
  std::string text = base::StripControls(why);
  // The key is masked before the text is cut, since a cut through the key would leave a part that
  // no longer matches. A blank key is nothing to search for.
  if (!base::IsBlank(api_key)) text = base::ReplaceAll(text, base::Trim(api_key), "***");
  text = base::CutUTF8(text, base::kMaxShownErrorBody);
  return {false, "检查未通过：" + text};
}

}  // namespace

ModelCheck CheckModelAccess(const base::Context& ctx, const std::string& base_url, const std::string& model,
                            const std::string& api_key, std::chrono::milliseconds timeout) {
  config::Config cfg;
  cfg.Model.BaseURL = base_url;
  cfg.Model.Model = model;
  auto [check_ctx, cancel] = base::Context::WithTimeout(ctx, timeout);
  auto reply = postChat(check_ctx, cfg, base::Trim(api_key), CheckBody(model));
  cancel();
  if (!reply) return Failed(reply.error().message(), api_key);
  // A successful HTTP reply is not enough; it must also hold an assistant message that can be
  // read.
  if (auto msg = mergeAssistantFromNonStream(*reply); !msg) return Failed(msg.error().message(), api_key);
  return {true, kModelCheckOK};
}

}  // namespace zumira::model
