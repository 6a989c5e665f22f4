// The sub-commands of `zumira`, registered on the root in their fixed order.
#pragma once

#include "cli/command/command.h"

namespace zumira::cli {

void AddSubCommands(command::Command& root);

}  // namespace zumira::cli
