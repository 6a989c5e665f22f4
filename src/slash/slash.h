// The slash commands: what a line beginning with "/" does in the chat and the one-shot run, and the
// background work (login, logout, order-service queries) some of them start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "session/chat_model.h"
#include "term/msg.h"

namespace zumira::slash {

using session::AuthState;
using session::doneMsg;

// What handleSlash makes of an input line.
struct slashResult {
  std::string text;         // an answer to show, may be empty
  bool handled = false;     // the input was a slash command
  bool quit = false;        // end the program
  term::Cmd command;        // background work, may be empty
  std::string label;        // status text while the work runs
  bool showPay = false;     // the chat shows the conversation's payment block
  bool showResume = false;  // the chat opens its picker of saved conversations in place of `text`
  bool cleared = false;     // the conversation was cleared
};

// A handled slash command whose outcome is the text answer `text`.
inline slashResult slashAnswer(std::string text) {
  slashResult r;
  r.text = std::move(text);
  r.handled = true;
  return r;
}

// A handled slash command that starts background work `cmd`, shown as `label` while it runs.
inline slashResult slashBackground(term::Cmd cmd, std::string label) {
  slashResult r;
  r.handled = true;
  r.command = std::move(cmd);
  r.label = std::move(label);
  return r;
}

// The slash dispatcher: the command the line names (slash/commands.h) runs; a line that does not
// start with "/" is not handled.
slashResult handleSlash(session::chatModel& m, std::string_view input);
// /resume [序号].
slashResult resumeSlash(session::chatModel& m, const std::vector<std::string>& args);
// A direct call to the order service as background work labelled `label`.
slashResult orderServiceQuery(
    session::chatModel& m, std::function<base::Result<std::string>(const base::Context&, const config::Config&)> call,
    std::string label);

// Model management behind /model and /models.
std::string formatModelList(session::chatModel& m);
std::string formatModelsStatus(session::chatModel& m);
base::Result<std::string> switchModel(session::chatModel& m, std::string_view name);
base::Result<std::string> addModelProfile(session::chatModel& m, const std::string& name, bool setActive,
                                          const config::ModelCfg& profile);
base::Result<std::string> removeModelProfile(session::chatModel& m, const std::string& name);
slashResult handleModelsSlash(session::chatModel& m, const std::vector<std::string>& args);

// Background login and logout; each delivers a session::doneMsg.
term::Cmd loginCmd(const session::chatModel& m);
term::Cmd logoutCmd(const session::chatModel& m);
// /login [--force]: without --force a login that works is kept and the user told how to replace it.
slashResult loginSlash(session::chatModel& m, const std::vector<std::string>& args);

}  // namespace zumira::slash
