// Slash commands in the one-shot run.
#pragma once

#include <string_view>

#include "base/result.h"
#include "session/chat_model.h"
#include "term/msg.h"

namespace zumira::oneshot {

// The login check before the order service is used: the token is verified when one is present.
base::Status ensurePromptAuthForMCP(session::chatModel& m);
// A background command run to completion on the calling thread, its message as printable text.
base::Result<std::string> runDoneCmd(const term::Cmd& cmd);

// Whether a slash line needs the order-service login before its background work: as its command
// says; an unknown one does, text that is no slash line does not.
bool promptSlashNeedsAuth(std::string_view text);

// Offers text to the slash dispatcher and carries out the answer: prints it, runs its background
// command to completion (after the login check where one is needed), or prints nothing for quit.
// Returns false when text is no slash command (the caller sends it to the model).
base::Result<bool> runPromptSlash(session::chatModel& m, std::string_view text);

}  // namespace zumira::oneshot
