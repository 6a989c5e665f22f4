/*
 * Turns the process arguments into one run of the program. Execute prepares the environment,
 * builds the command tree, reorders the arguments where needed and hands them to the tree's
 * parser, which calls RootAction when no subcommand is named. RootAction then prints the version,
 * opens the chat screen or sends a single prompt, and its status travels back through Execute to
 * the caller.
 */
#include "cli/root.h"

#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "chat/screen.h"
#include "cli/command/command.h"
#include "cli/commands.h"
#include "config/config.h"
#include "env/vars.h"
#include "oneshot/prompt.h"

namespace zumira::cli {
namespace {

using command::ArgsRule;
using command::Command;

base::Status RootAction(Command& cmd, const std::vector<std::string>&) {
  // Answered before the configuration is loaded, so --version works even when config.json cannot
  // be read.
  auto version = cmd.GetBool("version");
  if (!version) return base::Fail(version.error());
  if (*version) {
    cmd.Out() << VersionLine();
    cmd.Out().flush();
    return base::Ok();
  }
  auto flag = cmd.GetString("config");
  auto prompt = cmd.GetString("prompt");
  if (!flag) return base::Fail(flag.error());
  if (!prompt) return base::Fail(prompt.error());
  auto resume = cmd.GetBool("continue");
  if (!resume) return base::Fail(resume.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  // A blank prompt counts as none: `-p " "` opens the chat just as plain `zumira` does.
  if (base::IsBlank(*prompt)) return chat::Run(cmd.Context(), *cfg, *path, *resume);
  return oneshot::RunPrompt(cmd.Context(), *cfg, *path, *prompt, *resume);
}

std::unique_ptr<Command> NewRootCommand() {
  auto root = std::make_unique<Command>("zumira", "岚栖咖啡 Zumira CLI — AI 助手终端");
  // Persistent, so subcommands such as `skills list` can read the same option.
  root->PersistentOptions().String("config", "", "配置文件路径（默认 ~/.zumira/config.json）");
  root->Options().String("prompt", 'p', "", "发送一条 prompt 完成交互");
  root->Options().Bool("continue", 'c', false, "继续最近保存的对话（聊天界面或 -p）");
  root->Options().Bool("version", false, "打印版本信息").Hidden();
  root->SetArgs(ArgsRule::None()).SetAction(RootAction);
  AddSubCommands(*root);
  AddManCommand(*root);
  // The built-in help command gives way to an empty hidden one, so `help`, `h` and `?` reach the
  // program's own help command and the built-in one is never listed.
  auto hidden_help = std::make_unique<Command>("");
  hidden_help->SetHidden(true);
  root->SetHelpCommand(std::move(hidden_help));
  command::ApplyUsageOptions(*root);
  return root;
}

// `-p --continue "…"`: the flag right after -p is the flag, and the prompt follows it.
void MoveContinueBeforePrompt(std::vector<char*>& args) {
  // `-p -c hi` becomes `-c -p hi`, so the text directly follows -p. The next round looks at the
  // slot -p moved to, so `-p -c --continue hi` also ends in `-p hi`.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    std::string_view a = args[i], next = args[i + 1];
    if (a == "--") return;
    if ((a == "-p" || a == "--prompt") && (next == "--continue" || next == "-c")) std::swap(args[i], args[i + 1]);
  }
}

}  // namespace

base::Status Execute(int argc, char** argv) {
  env::Init();
  auto root = NewRootCommand();
  std::vector<char*> args(argv, argv + argc);
  MoveContinueBeforePrompt(args);
  return root->Execute(static_cast<int>(args.size()), args.data());
}

}  // namespace zumira::cli
