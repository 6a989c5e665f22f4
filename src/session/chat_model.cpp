/*
 * Holds the chat's state across its life: building it, saving and resuming its conversation, and
 * preparing each request's configuration and system prompt. startOf supplies the active profile
 * and prompt that newChat can take. History and orders travel together, saved under one
 * conversationId and replaced together on resume. Failures meant for the user gather in errLine,
 * which syncConfigErrLine rewrites and saveTurn fills only when it is empty.
 */
#include "session/chat_model.h"

#include <ctime>

#include "base/sanitize.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "platform/paths.h"
#include "render/qr.h"
#include "skills/skills.h"

namespace zumira::session {

base::Result<config::Config> chatConfig(config::Config& cfg, const std::string& active_model) {
  if (auto st = config::ValidateModelHint(&cfg); !st) return base::Fail(st.error());
  return cfg.ForProfile(active_model);
}

base::Result<chatStart> startOf(config::Config& cfg) {
  (void)cfg.ModelNames();
  // The ModelNames call above is made for its effect on cfg: it normalizes the profile list, so it
  // must come before Models.Active is read.
  auto system = skills::BuildSystemAugment(cfg);
  if (!system) return base::Fail(system.error());
  return chatStart{base::Trim(cfg.Models.Active), std::move(*system)};
}

chatModel newChat(const base::Context& ctx, config::Config* cfg, const std::string& resolvedCfgPath,
                  const std::string& activeModel, const std::string& system) {
  chatModel m;
  m.runCtx = ctx;
  m.cfg = cfg;
  m.resolvedCfgPath = resolvedCfgPath;
  m.system = system;
  m.activeModel = activeModel;
  // This and initAuthState read m.cfg, so they follow the assignments; both accept a null cfg.
  m.syncConfigErrLine();
  m.initAuthState();
  return m;
}

std::string chatModel::configDir() const { return platform::Dir(resolvedCfgPath); }

std::string chatModel::conversationsDir() const { return model::ConversationsDir(configDir()); }

base::Status chatModel::saveConversation() {
  // A chat without messages writes nothing and gets no id, which also keeps exitSummary empty.
  if (history.empty()) return base::Ok();
  // The id is made once and kept, so later saves go to the same conversation.
  if (conversationId.empty()) conversationId = model::NewConversationID();
  model::Conversation c{conversationId, static_cast<int64_t>(std::time(nullptr)), history, orderReg.orders(),
                        orderReg.guardKnown()};
  return model::SaveConversation(conversationsDir(), c);
}

void chatModel::saveTurn() {
  auto st = saveConversation();
  if (!st && errLine.empty()) errLine = "保存对话失败: " + st.error().message();
}

void chatModel::resumeConversation(const model::Conversation& c) {
  conversationId = c.id;
  history = c.history;
  // Merge adds to what is there; without Clear the orders of the chat being left would remain.
  orderReg.Clear();
  orderReg.Merge(c.orders);
  orderReg.setGuardKnown(c.guard);
}

chatModel::resumeOutcome chatModel::resumeLatest() {
  model::ConversationList list = model::ListConversations(conversationsDir());
  resumeOutcome out{!list.items.empty(), std::move(list.problems)};
  if (out.resumed) resumeConversation(list.items.front());
  return out;
}

std::string chatModel::exitSummary() const {
  if (conversationId.empty()) return "";
  std::string pay_url;
  // Searches from the newest message back and stops at the first payment link. User messages are
  // passed over, so a link the user pasted is not taken for the order's.
  for (auto it = history.rbegin(); it != history.rend() && pay_url.empty(); ++it) {
    if (it->Role == "user") continue;
    if (auto b = render::findPayBlock(it->Content)) pay_url = b->url;
  }
  const std::string open_id = orderReg.LatestOrderID();
  std::string out;
  for (const auto& o : orderReg.orders()) {
    out += "订单 " + base::StripControls(o.id) + (o.cancelled ? "  已取消" : "  已下单");
    out += "\n";
    // Only one link was found, so it is shown only beside the order LatestOrderID names, and not
    // if that order is cancelled.
    if (!o.cancelled && o.id == open_id && !pay_url.empty()) out += "  支付链接 " + base::StripControls(pay_url) + "\n";
  }
  out += "继续本次对话：zumira --continue\n";
  return out;
}

base::Result<config::Config> chatModel::chatConfig() {
  if (!cfg) return base::Fail("配置未加载");
  // The qualifier is needed: inside the class the plain name means this member, which takes no
  // arguments.
  return session::chatConfig(*cfg, activeModel);
}

base::Status chatModel::rebuildSystem() {
  auto req = chatConfig();
  if (!req) return base::Fail(req.error());
  auto text = skills::BuildSystemAugment(*req);
  if (!text) return base::Fail(text.error());
  // Assigned only once both steps have succeeded, so a failure leaves the previous prompt in use.
  system = std::move(*text);
  return base::Ok();
}

void chatModel::syncConfigErrLine() {
  // Clears whatever errLine held, a failed save's message included. Both checks then run, so two
  // problems show as two lines.
  errLine.clear();
  if (!cfg) return;
  std::vector<std::string> lines;
  if (auto st = config::ValidateZumiraOrderMCP(cfg); !st) lines.push_back(st.error().message());
  if (auto st = config::ValidateModelHint(cfg); !st) lines.push_back(st.error().message());
  errLine = base::JoinStrings(lines, "\n");
}

void chatModel::initAuthState() {
  if (!cfg || !config::HasZumiraOrderMCP(cfg)) {
    authState = AuthState::kNoLoginNeeded;
    return;
  }
  // Passing this check only means there is something to verify, hence kChecking and not kLoggedIn.
  authState = config::ValidateZumiraOrderMCP(cfg) ? AuthState::kChecking : AuthState::kNotLoggedIn;
}

}  // namespace zumira::session
