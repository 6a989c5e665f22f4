// Slash commands in the one-shot run.
#pragma once

#include <string_view>

#include "base/result.h"
#include "tui/chat_state.h"

namespace zumira::tui {

// Whether a slash line needs the order-service login first: every command but login and logout.
bool promptSlashNeedsAuth(std::string_view text);

// Offers text to the slash dispatcher and carries out the answer: prints it, runs its background
// command to completion (after the login check where one is needed), or prints nothing for quit.
// Returns false when text is no slash command (the caller sends it to the model).
base::Result<bool> runPromptSlash(chatModel& m, std::string_view text);

}  // namespace zumira::tui
