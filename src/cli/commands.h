// The sub-commands of `zumira`, registered on the root in their fixed order.
#pragma once

#include "cli/command/command.h"

namespace zumira::cli {

void AddSubCommands(command::Command& root);

// One function per command group, each in its own file.
void AddMcpCommand(command::Command& root);

}  // namespace zumira::cli
