// Shell completion scripts generated from a command tree, and the hidden "completion" command
// that prints them.
#pragma once

#include <memory>
#include <string>

#include "cli/command/command.h"

namespace zumira::cli::command {

enum class Shell { kBash, kZsh, kFish };

// A static script for the whole tree below root: at every level it completes the visible
// sub-commands (names and aliases) and the options the command accepts (its own and the
// inherited ones), and skips the value word of options that take one. Hidden commands are
// offered nowhere but are still followed when typed. Call root.InitDefaults() first so that the
// help options and built-in commands are part of the tree.
std::string CompletionScript(const Command& root, Shell shell);

// "completion" with the sub-commands "bash", "zsh" and "fish", each printing its script on the
// command's output stream.
std::unique_ptr<Command> NewCompletionCommand();

}  // namespace zumira::cli::command
