// `zumira config` (the configuration path), `config init` (the first-run template, never over an
// existing file) and `config migrate` (legacy model forms to models.profiles).
#include <ostream>

#include "base/format.h"
#include "cli/commands.h"
#include "config/config.h"
#include "platform/files.h"

namespace zumira::cli {
namespace {

using command::Command;

// Resolves the --config value and prints the result alone on one line; it does not open the file
// or check that it exists.
base::Status ConfigPath(Command& cmd, const std::vector<std::string>&) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  cmd.Out() << *path << "\n";
  cmd.Out().flush();
  return base::Ok();
}

// The existence check has to come before the template is written: a file already there ends the
// command with an error. A check that itself fails also stops it, and is not taken to mean that no
// file exists.
base::Status ConfigInit(Command& cmd, const std::vector<std::string>&) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  auto exists = platform::PathExists(*path);
  if (!exists) return base::Fail(exists.error());
  if (*exists) return base::Fail(base::MakeError("配置文件已存在: %s", *path));
  if (auto st = config::InitTemplate(*path); !st) return st;
  cmd.Out() << base::Format("已生成配置模板: %s\n请在 models.profiles 以模型名为键添加配置，并设置 models.active\n",
                            *path);
  cmd.Out().flush();
  return base::Ok();
}

// Hands over the --config value as given and reports the path from the outcome. The status is
// tested first, since migrated and path are used only on success; a file already in the new form
// counts as success too.
base::Status ConfigMigrate(Command& cmd, const std::vector<std::string>&) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  config::MigrateOutcome m = config::MigrateConfigFile(*flag);
  if (!m.status) return m.status;
  if (m.migrated) {
    cmd.Out() << base::Format("已检测旧版配置格式，已迁移并保存: %s\n", m.path);
  } else {
    cmd.Out() << "配置已是新格式，无需迁移: " << m.path << "\n";
  }
  cmd.Out().flush();
  return base::Ok();
}

}  // namespace

// The group has an action of its own, so plain "config" prints the path; init and migrate hang
// below it, not below the root.
void AddConfigCommand(command::Command& root) {
  auto& cfg = root.AddCommand("config", "配置文件路径与初始化");
  cfg.SetAction(ConfigPath);
  cfg.AddCommand("init", "生成 ~/.zumira/config.json 模板（不覆盖已有文件）").SetAction(ConfigInit);
  cfg.AddCommand("migrate", "检测旧版 model 格式并迁移为 models.profiles").SetAction(ConfigMigrate);
}

}  // namespace zumira::cli
