#include "cli/commands.h"

namespace zumira::cli {

void AddSubCommands(command::Command& root) {
  // Registration order: config, models, help, model, store, menu, product, order, login, logout,
  // skills, mcp, version, install.
  AddConfigCommand(root);
  AddModelsCommand(root);
  AddHelpCommand(root);
  AddModelCommand(root);
  AddStoreCommand(root);
  AddMenuCommand(root);
  AddProductCommand(root);
  AddOrderCommand(root);
  AddLoginCommand(root);
  AddLogoutCommand(root);
  AddSkillsCommand(root);
  AddMcpCommand(root);
  AddVersionCommand(root);
  AddInstallCommand(root);
}

}  // namespace zumira::cli
