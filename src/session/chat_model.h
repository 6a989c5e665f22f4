// The conversation record the chat and the one-shot run share (configuration, messages, orders,
// login state) and the message that ends every background request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "config/config.h"
#include "model/conversation_store.h"
#include "model/msg.h"
#include "model/order_registry.h"
#include "term/msg.h"

namespace zumira::session {

// Ends every background request of the chat: a chat turn, a slash command's work, login, logout.
struct doneMsg {
  std::string text;                // a plain reply
  model::Msg assistant;            // the model's reply; an empty Role when there is none
  std::optional<base::Error> err;  // the request failed
  bool afterLogout = false;        // a successful logout
};

// The login state of the chat (authState).
enum class AuthState : int {
  kChecking = 0,       // a token is present and not yet verified
  kNoLoginNeeded = 1,  // no order service configured
  kLoggedIn = 2,       // the token was verified
  kNotLoggedIn = 3,    // token missing or rejected
};

// The chat state. The screen's fields (viewport, input line, busy state and its lock, spinner,
// selections, size, styles, footer, update status, interrupt time, gate selection and its error
// line, token-check generation) belong to the full-screen chat and are not part of this record.
class chatModel {
 public:
  base::Context runCtx;
  config::Config* cfg = nullptr;  // the loaded configuration, changed in place by model management
  std::string resolvedCfgPath;
  std::string system;
  std::vector<model::Msg> history;
  model::OrderRegistry orderReg;
  bool historyNoticeShown = false;  // the note that older messages are no longer sent
  // The saved conversation this chat writes to; "" until the first save, and again after /clear.
  std::string conversationId;
  std::string activeModel;
  AuthState authState = AuthState::kNoLoginNeeded;
  std::string errLine;
  // Told the address to open by hand when login cannot open a browser; login then keeps waiting.
  // Without it a login without a browser fails at once, naming the address.
  std::function<void(const std::string&)> onManualLogin;

  // The directory of resolvedCfgPath (login, logout and the token check use it).
  std::string configDir() const;

  // The folder of saved conversations.
  std::string conversationsDir() const;
  // Saves history and orderReg (its orders and guard knowledge) under conversationId (a fresh one
  // on the first save).
  base::Status saveConversation();
  // saveConversation at the end of a turn; a failure goes to errLine unless that holds one.
  void saveTurn();
  // Goes on with a saved conversation: its id, messages, orders and guard knowledge replace the
  // chat's.
  void resumeConversation(const model::Conversation& c);
  // resumeConversation with the newest saved conversation, when there is one. Returns whether there
  // was, and the files skipped, one line each.
  struct resumeOutcome {
    bool resumed = false;
    std::vector<std::string> problems;
  };
  resumeOutcome resumeLatest();
  // The lines left on the normal screen when the chat ends: this conversation's orders (id, state,
  // the payment link of one still open) and how to come back; "" when nothing was saved.
  std::string exitSummary() const;

  // The configuration of one request: the model hint check, then the active profile's copy.
  base::Result<config::Config> chatConfig();
  // system = BuildSystemAugment of the request configuration.
  base::Status rebuildSystem();
  // errLine = the order-service and model-hint errors, one per line.
  void syncConfigErrLine();
  void initAuthState();
};

// The configuration one request uses: the model hint check, then the active profile's copy.
base::Result<config::Config> chatConfig(config::Config& cfg, const std::string& active_model);

// What a conversation starts from: the active profile (the profile list normalized first) and the
// system prompt the skills make.
struct chatStart {
  std::string activeModel;
  std::string system;
};
base::Result<chatStart> startOf(config::Config& cfg);

// ctx is copied (a default Context is the never-cancelled background one); cfg must outlive the
// record.
chatModel newChat(const base::Context& ctx, config::Config* cfg, const std::string& resolvedCfgPath,
                  const std::string& activeModel, const std::string& system);

}  // namespace zumira::session
