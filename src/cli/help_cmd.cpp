// `zumira help` (aliases h and ?): the chat's help text; arguments are ignored and the
// configuration is not loaded.
#include <ostream>

#include "cli/commands.h"
#include "slash/help.h"

namespace zumira::cli {

void AddHelpCommand(command::Command& root) {
  root.AddCommand("help", "全部指令说明与终端子命令")
      .SetAliases({"h", "?"})
      .SetAction([](command::Command& cmd, const std::vector<std::string>&) -> base::Status {
        cmd.Out() << slash::SlashHelpText() << "\n";
        cmd.Out().flush();
        return base::Ok();
      });
}

}  // namespace zumira::cli
