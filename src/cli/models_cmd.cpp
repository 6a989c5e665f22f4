// `zumira model [名称]` and the `models` group (list, status, set, add, remove, auth env,
// auth paste-key): the model profiles of config.json. Every change goes through UpdateAndSave,
// so a change that fails writes nothing; every input is checked before the first file is
// written. API keys are never printed.
#include <ostream>

#include "base/environ.h"
#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "cli/models_preset.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "platform/paths.h"
#include "platform/write_access.h"
#include "slash/models_text.h"

namespace zumira::cli {
namespace {

using command::ArgsRule;
using command::Command;
using Args = std::vector<std::string>;

// The configuration together with the path its --config value resolves to, so that a command can
// name the file, or find the .env beside it, while it works with the content.
struct LoadedModels {
  config::Config cfg;
  std::string path;
};

// A line about profiles: names and paths come from the configuration and the command line, and
// reach the terminal without control sequences.
template <class... A>
std::string Shown(std::string_view format, const A&... args) {
  return base::StripControls(base::Format(format, args...));
}

base::Result<std::string> ConfigFlag(const Command& cmd) { return cmd.GetString("config"); }

// Reads --config once and uses that one value both to load the configuration and to resolve its
// path; the first step that fails ends it with its own error. The result serves display and
// lookup. Changes go through UpdateAndSave, whose callback is given the Config to edit.
base::Result<LoadedModels> loadModelsCfg(const Command& cmd) {
  auto flag = ConfigFlag(cmd);
  if (!flag) return base::Fail(flag.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  return LoadedModels{std::move(*cfg), std::move(*path)};
}

// One line per profile, "* " before the active one.
void PrintProfileNames(std::ostream& out, config::Config& cfg) {
  out << slash::profileListLines(cfg, base::Trim(cfg.Models.Active));
}

// A profile name given on the command line: trimmed, and never blank (a blank one would
// silently mean the active profile).
base::Result<std::string> ExplicitName(const std::string& arg) {
  std::string name = base::Trim(arg);
  if (name.empty()) return base::Fail("模型名称不能为空");
  return name;
}

// Before the configuration is saved: the .env entry that follows must be writable too, so a
// command never fails after changing a file.
base::Status CheckPlaceholderWritable(const std::string& config_path, const std::string& var) {
  // The .env file is sought in the directory of config.json, the same directory that
  // EnsureDotEnvKeyPlaceholder is given after the save.
  std::string env_path = config::DotEnvPath(platform::Dir(config_path));
  // A variable that already has an entry skips the write test, so a read-only .env does not block
  // a profile whose variable is there.
  if (config::HasDotEnvKey(env_path, var)) return base::Ok();
  return platform::CheckWritable(env_path);
}

// The common ending of a command that succeeds: buffered output is flushed before the status is
// returned.
base::Status Done(const Command& cmd) {
  cmd.Out().flush();
  return base::Ok();
}

// Switches the active profile; the profile must exist and be usable.
config::SaveOutcome SwitchActive(const std::string& flag, const std::string& name) {
  return config::UpdateAndSave(flag, [&](config::Config& cfg) -> base::Status {
    // The switch is made in memory first and ValidateProfile then looks at the edited Config. An
    // error from either one leaves the callback and comes back as the status of the save.
    if (auto st = cfg.SetActiveModel(name); !st) return st;
    return config::ValidateProfile(cfg, name);
  });
}

// Makes the profile named by `word` the active one in the configuration file and says so with
// `said` (the name, then the file).
base::Status SwitchAndSay(Command& cmd, const std::string& word, std::string_view said) {
  // The trimmed name is what gets switched to and printed, not the word as typed: " main "
  // switches to "main".
  auto name = ExplicitName(word);
  if (!name) return base::Fail(name.error());
  auto flag = ConfigFlag(cmd);
  if (!flag) return base::Fail(flag.error());
  config::SaveOutcome saved = SwitchActive(*flag, *name);
  if (!saved.status) return saved.status;
  cmd.Out() << Shown(said, *name, saved.path);
  return Done(cmd);
}

// Without an argument it shows the active profile and the list; with one it switches. The
// configuration is loaded in both cases, so a file that does not load is reported before
// SwitchAndSay begins.
base::Status ModelAction(Command& cmd, const Args& args) {
  if (!args.empty()) {
    // A blank name is refused ahead of loading, so its message comes before any error about the
    // file. SwitchAndSay checks again because ModelsSet calls it directly.
    if (auto name = ExplicitName(args[0]); !name) return base::Fail(name.error());
  }
  auto loaded = loadModelsCfg(cmd);
  if (!loaded) return base::Fail(loaded.error());
  if (args.empty()) {
    auto& cfg = loaded->cfg;
    // Having no profiles is not an error: the command prints a hint and succeeds.
    if (cfg.ModelNames().empty()) {
      cmd.Out() << "未配置 models.profiles，请在 config.json 添加模型。\n";
      return Done(cmd);
    }
    cmd.Out() << "当前: " << base::StripControls(base::Trim(cfg.Models.Active)) << "\n\n";
    PrintProfileNames(cmd.Out(), cfg);
    cmd.Out() << "\n切换: zumira model <名称>\n";
    return Done(cmd);
  }
  return SwitchAndSay(cmd, args[0], "已切换模型: %s（已写入 %s）\n");
}

base::Status ModelsList(Command& cmd, const Args&) {
  auto loaded = loadModelsCfg(cmd);
  if (!loaded) return base::Fail(loaded.error());
  PrintProfileNames(cmd.Out(), loaded->cfg);
  return Done(cmd);
}

// Prints the whole report first and validates only with --check, so a failed check still leaves
// the status on the output and only turns the result into an error.
base::Status ModelsStatus(Command& cmd, const Args&) {
  auto loaded = loadModelsCfg(cmd);
  if (!loaded) return base::Fail(loaded.error());
  auto& cfg = loaded->cfg;
  std::ostream& out = cmd.Out();
  out << slash::modelsStatusHead(cfg, loaded->path);
  out << "profiles: " << cfg.ModelNames().size() << "\n";
  out << slash::profileAuthLines(cfg);
  auto check = cmd.GetBool("check");
  if (!check) return base::Fail(check.error());
  if (*check) {
    // A failed check returns without passing through Done, so the report is flushed here, ahead of
    // the error.
    out.flush();
    if (auto st = config::ValidateModel(&cfg); !st) return st;
    out << "check: ok\n";
  }
  return Done(cmd);
}

// The Exact(1) rule set in AddModelsCommand is what guarantees that args[0] exists.
base::Status ModelsSet(Command& cmd, const Args& args) {
  return SwitchAndSay(cmd, args[0], "当前模型: %s（已写入 %s）\n");
}

// Adds or updates a profile in three stages: checks on the input, the save of config.json, and a
// placeholder in .env when a variable was named. With --preset it hands over to ModelsAddPreset
// once the argument count is checked, and none of the stages here run.
base::Status ModelsAdd(Command& cmd, const Args& args) {
  auto preset = cmd.GetBool("preset");
  if (!preset) return base::Fail(preset.error());
  // The count depends on --preset: with it the name may be missing, without it exactly one is
  // needed. This must come before args[0] is read below, because the command is registered with
  // ArgsRule::Any.
  if (auto st = (*preset ? ArgsRule::AtMost(1) : ArgsRule::Exact(1)).Check(cmd, args); !st) return st;
  if (*preset) return ModelsAddPreset(cmd, args);
  auto checked_name = ExplicitName(args[0]);
  if (!checked_name) return base::Fail(checked_name.error());
  const std::string& name = *checked_name;
  auto flag = ConfigFlag(cmd);
  auto base_url = cmd.GetString("base-url");
  auto model = cmd.GetString("model");
  auto api_key = cmd.GetString("api-key");
  auto api_key_env = cmd.GetString("api-key-env");
  auto set_active = cmd.GetBool("set-active");
  // The five string results share one type, so a single loop reports the first that failed;
  // set_active holds a bool and is tested on its own. All of them must pass before any is
  // dereferenced.
  for (const auto* r : {&flag, &base_url, &model, &api_key, &api_key_env}) {
    if (!*r) return base::Fail(r->error());
  }
  if (!set_active) return base::Fail(set_active.error());
  // These look at the values as typed; blank ones pass and are then ignored by the merge.
  if (base_url->empty() || model->empty()) return base::Fail("需要 --base-url 与 --model");
  // One source of the key is enough, but both may be given, and then both are handed to
  // UpsertProfile.
  if (api_key->empty() && api_key_env->empty()) return base::Fail("需要 --api-key 或 --api-key-env");
  // A value of blanks only trims to empty, and then both the write test here and the placeholder
  // after the save are skipped.
  std::string env_name = base::Trim(*api_key_env);
  if (!env_name.empty()) {
    if (auto st = config::CheckEnvKey(env_name); !st) return st;
    auto path = config::ResolvePath(*flag);
    if (!path) return base::Fail(path.error());
    if (auto st = CheckPlaceholderWritable(*path, env_name); !st) return st;
  }

  config::SaveOutcome saved = config::UpdateAndSave(*flag, [&](config::Config& cfg) {
    // The values go in by position: address, key, key variable, model, and an empty last field.
    // The first four are all strings, so swapping two of them would still compile.
    config::ModelCfg profile{*base_url, *api_key, *api_key_env, *model, {}};
    return config::UpsertProfile(cfg, name, *set_active, profile);
  });
  if (!saved.status) return saved.status;
  cmd.Out() << Shown("已保存模型 %s → %s\n", name, saved.path);

  if (!env_name.empty()) {
    auto env_path = config::EnsureDotEnvKeyPlaceholder(platform::Dir(saved.path), env_name);
    // config.json is already saved at this point. The line that says so is flushed before the
    // error is returned, so the user learns that the profile exists although the placeholder was
    // not made.
    if (!env_path) {
      cmd.Out().flush();
      return base::Fail(env_path.error());
    }
    cmd.Out() << Shown("请在 %s 填入 %s=你的密钥\n", *env_path, env_name);
  }
  // The active name is read back from the saved configuration instead of being inferred from
  // --set-active. A failed reload or a blank name only leaves this line out; the profile is
  // stored, so the command still succeeds.
  if (auto again = config::Load(*flag); again && !base::IsBlank(again->Models.Active)) {
    cmd.Out() << "当前模型: " << base::StripControls(base::Trim(again->Models.Active)) << "\n";
  }
  return Done(cmd);
}

// The removal runs inside the callback, so an error from RemoveProfile arrives as saved.status and
// the success line is not printed.
base::Status ModelsRemove(Command& cmd, const Args& args) {
  auto checked_name = ExplicitName(args[0]);
  if (!checked_name) return base::Fail(checked_name.error());
  const std::string& name = *checked_name;
  auto flag = ConfigFlag(cmd);
  if (!flag) return base::Fail(flag.error());
  config::SaveOutcome saved =
      config::UpdateAndSave(*flag, [&](config::Config& cfg) { return config::RemoveProfile(cfg, name); });
  if (!saved.status) return saved.status;
  cmd.Out() << Shown("已删除模型 %s → %s\n", name, saved.path);
  return Done(cmd);
}

// Makes a profile read its key from an environment variable. Name, variable and .env are checked,
// then config.json is saved, then the placeholder is made. The messages wait for both writes,
// because the second one shows the path that the placeholder call returns.
base::Status AuthEnv(Command& cmd, const Args& args) {
  auto checked_name = ExplicitName(args[0]);
  if (!checked_name) return base::Fail(checked_name.error());
  const std::string& name = *checked_name;
  std::string var = base::Trim(args[1]);
  if (var.empty()) return base::Fail("环境变量名不能为空");
  if (auto st = config::CheckEnvKey(var); !st) return st;
  auto flag = ConfigFlag(cmd);
  if (!flag) return base::Fail(flag.error());
  auto path = config::ResolvePath(*flag);
  if (!path) return base::Fail(path.error());
  if (auto st = CheckPlaceholderWritable(*path, var); !st) return st;
  config::SaveOutcome saved =
      config::UpdateAndSave(*flag, [&](config::Config& cfg) { return config::SetProfileAuthEnv(cfg, name, var); });
  if (!saved.status) return saved.status;
  auto env_path = config::EnsureDotEnvKeyPlaceholder(platform::Dir(saved.path), var);
  if (!env_path) return base::Fail(env_path.error());
  cmd.Out() << Shown("模型 %s 使用环境变量 %s（%s）\n", name, var, saved.path);
  cmd.Out() << Shown("请在 %s 填入 %s=你的密钥\n", *env_path, var);
  return Done(cmd);
}

// Stores a key where the profile looks for it: in .env under the profile's variable if it names
// one, otherwise as api_key in the configuration. In the first case config.json is left as it is.
base::Status PasteKey(Command& cmd, const Args& args) {
  auto checked_name = ExplicitName(args[0]);
  if (!checked_name) return base::Fail(checked_name.error());
  const std::string& name = *checked_name;
  auto key_opt = cmd.GetString("key");
  if (!key_opt) return base::Fail(key_opt.error());
  std::string key = base::Trim(*key_opt);
  // The sources are tried in the order --key, second argument, ZUMIRA_PASTE_KEY, and the first
  // that is not blank wins. With --key "  " and the argument "abc", the trimmed flag is empty and
  // the key becomes "abc".
  if (key.empty() && args.size() > 1) key = base::Trim(args[1]);
  if (key.empty()) key = base::Trim(base::Getenv("ZUMIRA_PASTE_KEY"));
  if (key.empty()) return base::Fail("请通过 --key、第二参数或 ZUMIRA_PASTE_KEY 提供 Key");

  auto loaded = loadModelsCfg(cmd);
  if (!loaded) return base::Fail(loaded.error());
  // The variable is taken from the named profile, not from the active one, and a name that
  // ForProfile rejects ends the command before anything is written.
  auto selected = loaded->cfg.ForProfile(name);
  if (!selected) return base::Fail(selected.error());
  std::string var = base::Trim(selected->Model.APIKeyEnv);
  if (!var.empty()) {
    std::string dir = platform::Dir(loaded->path);
    if (auto st = config::WriteModelAPIKeyToDotEnv(dir, var, key); !st) return st;
    cmd.Out() << Shown("模型 %s 已写入 %s（%s）\n", name, var, platform::Join(dir, ".env"));
    return Done(cmd);
  }
  // The path already resolved by loadModelsCfg is passed instead of the flag, so the save goes to
  // the file whose profile was just looked at.
  config::SaveOutcome saved = config::UpdateAndSave(
      loaded->path, [&](config::Config& cfg) { return config::SetProfileAPIKey(cfg, name, key); });
  if (!saved.status) return saved.status;
  cmd.Out() << Shown("模型 %s 已写入 api_key（%s）\n", name, saved.path);
  return Done(cmd);
}

}  // namespace

// AtMost(1) lets one command both show and switch, and it is why ModelAction looks no further than
// args[0].
void AddModelCommand(Command& root) {
  root.AddCommand("model [名称]", "列出或切换 models.profiles 中的模型")
      .SetArgs(ArgsRule::AtMost(1))
      .SetAction(ModelAction);
}

// The argument rules set here are preconditions of the actions, which index args without testing
// its size: Exact(1) covers set and remove, and Exact(2) covers env. paste-key takes one or two,
// so PasteKey tests the size before it reads args[1].
void AddModelsCommand(Command& root) {
  auto& models = root.AddCommand("models", "LLM 模型配置（list / status / set / add / remove / auth）");
  models.AddCommand("list", "列出已配置的模型").SetAction(ModelsList);

  auto& status = models.AddCommand("status", "显示当前模型与鉴权状态");
  status.Options().Bool("check", false, "校验当前模型配置，失败时退出非 0");
  status.SetAction(ModelsStatus);

  models.AddCommand("set <name>", "切换当前模型（写入 models.active）")
      .SetArgs(ArgsRule::Exact(1))
      .SetAction(ModelsSet);

  auto& add = models.AddCommand("add <name>", "添加或更新模型配置");
  // These two are called required in the help text but not marked with Required(), because add
  // --preset runs without them. ModelsAdd tests them itself on the plain path.
  add.Options().String("base-url", "", "OpenAI 兼容 API 根地址（必填）");
  add.Options().String("model", "", "API 模型 ID（必填）");
  add.Options().String("api-key", "", "API Key（明文写入 config，慎用）");
  add.Options().String("api-key-env", "", "API Key 环境变量名");
  add.Options().Bool("set-active", false, "同时设为当前模型");
  add.Options().Bool("preset", false, "从常用模型服务与本机模型服务中选择（名称为预设 ID，可省略；密钥在提示时输入）");
  // The name may be left out with --preset only; ModelsAdd checks the count.
  add.SetArgs(ArgsRule::Any()).SetAction(ModelsAdd);

  models.AddCommand("remove <name>", "删除模型配置").SetArgs(ArgsRule::Exact(1)).SetAction(ModelsRemove);

  auto& auth = models.AddCommand("auth", "模型鉴权配置");
  auth.AddCommand("env <name> <env-var>", "将模型鉴权改为读取环境变量").SetArgs(ArgsRule::Exact(2)).SetAction(AuthEnv);
  auto& paste = auth.AddCommand("paste-key <name> [key]", "写入 API Key（--key、第二参数或 ZUMIRA_PASTE_KEY）");
  paste.Options().String("key", "", "API Key 值");
  paste.SetArgs(ArgsRule::Range(1, 2)).SetAction(PasteKey);
}

}  // namespace zumira::cli
