// The sub-commands of `zumira`, registered on the root in their fixed order.
#pragma once

#include <string>

#include "cli/command/command.h"

namespace zumira::cli {

void AddSubCommands(command::Command& root);

// One function per command group, each in its own file.
void AddConfigCommand(command::Command& root);   // config_cmd.cpp
void AddModelsCommand(command::Command& root);   // models_cmd.cpp
void AddHelpCommand(command::Command& root);     // help_cmd.cpp
void AddModelCommand(command::Command& root);    // models_cmd.cpp
void AddStoreCommand(command::Command& root);    // order_cmd.cpp
void AddMenuCommand(command::Command& root);     // order_cmd.cpp
void AddProductCommand(command::Command& root);  // order_cmd.cpp
void AddOrderCommand(command::Command& root);    // order_cmd.cpp
void AddLoginCommand(command::Command& root);    // login_cmd.cpp
void AddLogoutCommand(command::Command& root);   // login_cmd.cpp
void AddSkillsCommand(command::Command& root);   // skills_cmd.cpp
void AddMcpCommand(command::Command& root);      // mcp_cmd.cpp
void AddVersionCommand(command::Command& root);  // version_cmd.cpp
// What `zumira version` (and `zumira --version`) prints first: "zumira <version>\n".
std::string VersionLine();                       // version_cmd.cpp
void AddInstallCommand(command::Command& root);  // install_cmd.cpp
// The hidden `man` command, added after the others by the root.
void AddManCommand(command::Command& root);  // man_cmd.cpp

}  // namespace zumira::cli
