// The chat's state record as far as the one-shot run and the slash commands use it, the message
// that ends every background request, and the five-part answer of a slash command.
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

namespace zumira::tui {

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

// What handleSlash makes of an input line.
struct slashResult {
  std::string text;      // an answer to show, may be empty
  bool handled = false;  // the input was a slash command
  bool quit = false;     // end the program
  term::Cmd command;     // background work, may be empty
  std::string label;     // status text while the work runs
  bool showPay = false;  // the chat shows the conversation's payment block
  bool cleared = false;  // the conversation was cleared
};

// A handled slash command whose outcome is the text answer `text`.
inline slashResult slashAnswer(std::string text) {
  slashResult r;
  r.text = std::move(text);
  r.handled = true;
  return r;
}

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
  // Saves history and orderReg under conversationId (a fresh one on the first save).
  base::Status saveConversation();
  // saveConversation at the end of a turn; a failure goes to errLine unless that holds one.
  void saveTurn();
  // Goes on with a saved conversation: its id, messages and orders replace the chat's.
  void resumeConversation(const model::Conversation& c);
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

  // The slash dispatcher.
  slashResult handleSlash(std::string_view input);
  slashResult resumeSlash(const std::vector<std::string>& args);
  slashResult orderServiceQuery(
      std::function<base::Result<std::string>(const base::Context&, const config::Config&)> call, std::string label);

  // Model management behind /model and /models.
  std::string formatModelList();
  std::string formatModelsStatus();
  base::Result<std::string> switchModel(std::string_view name);
  base::Result<std::string> addModelProfile(const std::string& name, bool setActive, const config::ModelCfg& profile);
  base::Result<std::string> removeModelProfile(const std::string& name);
  slashResult handleModelsSlash(const std::vector<std::string>& args);

  // Background login and logout; each delivers a doneMsg.
  term::Cmd loginCmd() const;
  term::Cmd logoutCmd() const;
  // /login [--force]: without --force a login that works is kept and the user told how to replace it.
  slashResult loginSlash(const std::vector<std::string>& args);

  // One-shot run: the login check before the order service is used, and a background command
  // run to completion on the calling thread, its message turned into printable text.
  base::Status ensurePromptAuthForMCP();
  base::Result<std::string> runDoneCmd(const term::Cmd& cmd) const;
};

// ctx is copied (a default Context is the never-cancelled background one); cfg must outlive the
// record.
chatModel newChat(const base::Context& ctx, config::Config* cfg, const std::string& resolvedCfgPath,
                  const std::string& activeModel, const std::string& system);

}  // namespace zumira::tui
