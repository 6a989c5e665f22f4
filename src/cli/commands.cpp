#include "cli/commands.h"

namespace zumira::cli {

void AddSubCommands(command::Command& root) {
  // Registration order: config, models, help, model, store, menu, product, order, login, logout,
  // skills, mcp, version, install. Only the commands this build contains are added.
  AddMcpCommand(root);
}

}  // namespace zumira::cli
