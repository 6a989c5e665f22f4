// The help text of the chat's slash commands and the terminal sub-commands, shown by /help in the
// chat and the one-shot run and by `zumira help`.
#pragma once

#include <string>

namespace zumira::slash {

// The whole help text, trimmed (no line break at either end).
std::string SlashHelpText();

}  // namespace zumira::slash
