// /model and /models: listing, switching, adding and removing model profiles from the chat. Every
// change is made to the configuration file under its lock at once and the system text rebuilt.
#include "slash/models.h"

#include <functional>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "slash/models_text.h"
#include "slash/slash.h"

namespace zumira::slash {
namespace {

// Shown both as the usage error of /models add and as the hint when no profile is configured.
constexpr const char* kAddLine = "/models add <名称> --base-url <URL> --model <ID> --api-key <Key> [--set-active]";

std::string TrimTrailingNewlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A missing flag and a blank value both give "", so callers need only one test for either.
std::string FlagValue(const slashFlags& f, const std::string& name) {
  auto it = f.values.find(name);
  return it == f.values.end() ? std::string() : base::Trim(it->second);
}

using configChange = std::function<base::Status(config::Config&)>;

// What became of a change: `applied` fails with the change's own error (nothing changed);
// otherwise `written` tells whether the file got it.
struct configUpdate {
  // Check this one first: when it fails, `written` is Ok merely as a filler.
  base::Status applied;
  base::Status written;
};

// Makes a change to the configuration file the way every writer does: read afresh under its lock,
// changed and written back, so a profile another process added while the chat ran is kept; the
// chat's configuration becomes the changed one. A file that is gone (deleted meanwhile) is written
// from the chat's configuration, as at first run; one that cannot be read is not written over, and
// the change is made to the chat's configuration only.
configUpdate updateConfigFile(config::Config& cfg, const std::string& path, const configChange& change) {
  // Held from the check to the write; the update below takes it again.
  auto lock = platform::FileLock::Acquire(path);
  // Three outcomes: the file exists, it is gone, or an error. A failed lock is folded into the
  // error, so it takes the same path as a file that cannot be checked.
  base::Result<bool> exists = lock ? platform::PathExists(path) : base::Result<bool>(base::Fail(lock.error()));
  if (exists && *exists) {
    // `changed` and `ran` tell three endings apart. With `changed` set, the change worked and the
    // saved status says whether it reached the file. With only `ran` set, the change itself
    // refused. With neither, the file was never handed to the change, so it could not be read or
    // locked.
    std::optional<config::Config> changed;
    bool ran = false;
    auto saved = config::UpdateAndSave(path, [&](config::Config& fresh) {
      ran = true;
      auto st = change(fresh);
      // Copied before the save, so the chat still takes over the change when writing fails.
      if (st) changed = fresh;
      return st;
    });
    if (changed) {
      cfg = std::move(*changed);
      return {base::Ok(), saved.status};
    }
    if (ran) return {saved.status, base::Ok()};
    // Records the failure in `exists`, so the code below makes the change in memory and reports
    // this error as `written` without touching the file.
    exists = base::Fail(saved.status.error());
  }
  // Here the change works on the chat's own configuration and not on a fresh copy, so a change
  // that fails must leave its argument as it was.
  if (auto st = change(cfg); !st) return {st, base::Ok()};
  if (!exists) return {base::Ok(), base::Fail(exists.error())};
  // Reached only when the check succeeded and found no file, so nothing is overwritten by saving
  // the whole configuration.
  return {base::Ok(), config::SavePath(path, cfg)};
}

}  // namespace

// Whether a flag is a value or a switch depends on the next word, not on its name. "deepseek
// --model x --set-active" gives the positional word deepseek, the value x for model and the switch
// set-active. A switch must therefore come last or directly before another flag.
base::Result<slashFlags> parseSlashFlags(const std::vector<std::string>& args) {
  slashFlags out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    if (name.empty()) return base::Fail(base::Format("无效的参数 %q", a));
    if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      // Steps over the word just taken as a value, so it is not read again as a positional one. A
      // flag given twice keeps its last value.
      out.values[name] = args[++i];
    } else {
      out.switches.insert(name);
    }
  }
  return out;
}

// Expects the arguments with the sub-command word still in front, and drops it before reading the
// flags. Of the positional words only the first is used, as the profile name.
base::Result<modelsAddArgs> parseModelsAddArgs(const std::vector<std::string>& args) {
  if (args.empty() || !base::EqualFoldASCII(args[0], "add")) return base::Fail(std::string("用法: ") + kAddLine);
  auto flags = parseSlashFlags(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!flags) return base::Fail(flags.error());
  if (flags->positional.empty()) return base::Fail("缺少模型名称");
  modelsAddArgs out;
  out.name = base::Trim(flags->positional[0]);
  out.profile.BaseURL = FlagValue(*flags, "base-url");
  out.profile.Model = FlagValue(*flags, "model");
  out.profile.APIKey = FlagValue(*flags, "api-key");
  out.setActive = flags->switches.contains("set-active");
  if (out.profile.BaseURL.empty() || out.profile.Model.empty()) return base::Fail("需要 --base-url 与 --model");
  // "--api-key" with no word after it is parsed as a switch, so it has no value and ends here like
  // a missing one.
  if (out.profile.APIKey.empty()) return base::Fail("需要 --api-key");
  return out;
}

std::string modelsSlashHelpText() {
  return "【/models 模型配置】\n"
         "\n"
         "  /models\n"
         "    说明：显示本帮助。\n"
         "\n"
         "  /models list\n"
         "    说明：列出已配置模型（同 /model）。\n"
         "\n"
         "  /models status\n"
         "    说明：显示当前模型与鉴权状态。\n"
         "\n"
         "  /models add <名称> --base-url <URL> --model <模型ID> --api-key <Key> [--set-active]\n"
         "    说明：添加或更新 models.profiles 中的模型并写入 config.json。\n"
         "    示例：\n"
         "      /models add deepseek --base-url https://api.deepseek.com/v1 --model deepseek-chat --api-key sk-xxxx "
         "--set-active\n"
         "\n"
         "  /models remove <名称>\n"
         "    说明：删除模型配置。";
}

std::string formatModelList(session::chatModel& m) {
  std::vector<std::string> names = m.cfg ? m.cfg->ModelNames() : std::vector<std::string>{};
  // Also covers a chat without configuration, whose list of names is empty; below this point m.cfg
  // is not null.
  if (names.empty()) {
    return std::string("未配置 models.profiles。\n添加: ") + kAddLine + "\n帮助: /models";
  }
  std::string out = base::Format("当前: %s\n\n", m.activeModel) + profileListLines(*m.cfg, m.activeModel);
  out += "\n切换: /model <名称> · 添加: /models add … · 帮助: /models";
  return TrimTrailingNewlines(std::move(out));
}

std::string formatModelsStatus(session::chatModel& m) {
  if (!m.cfg) return "配置未加载。";
  return TrimTrailingNewlines(modelsStatusHead(*m.cfg, m.resolvedCfgPath) + profileAuthLines(*m.cfg));
}

// An empty name lists the profiles and changes nothing. Otherwise the name is validated against
// the configuration being changed, normally the one freshly read from the file, so a profile
// another process has just added can be chosen.
base::Result<std::string> switchModel(session::chatModel& m, std::string_view raw) {
  std::string name = base::Trim(raw);
  if (name.empty()) return formatModelList(m);
  if (!m.cfg) return base::Fail("配置未加载");
  configUpdate update = updateConfigFile(*m.cfg, m.resolvedCfgPath, [&](config::Config& c) -> base::Status {
    if (auto st = config::ValidateProfile(c, name); !st) return st;
    return c.SetActiveModel(name);
  });
  if (!update.applied) return base::Fail(update.applied.error());
  m.activeModel = name;
  if (auto st = m.rebuildSystem(); !st) return base::Fail(st.error());
  // Cleared only after the system text was rebuilt, so a failed rebuild keeps the messages.
  m.history.clear();
  // Reported last because the switch already holds in the chat by now; the message says both that
  // it switched and that saving failed.
  if (!update.written) {
    return base::Fail(base::MakeError("已切换为 %s，但写入配置失败: %w", name, update.written.error()));
  }
  m.syncConfigErrLine();
  return base::Format("已切换模型: %s", name);
}

base::Result<std::string> addModelProfile(session::chatModel& m, const std::string& name, bool setActive,
                                          const config::ModelCfg& profile) {
  if (!m.cfg) return base::Fail("配置未加载");
  configUpdate update = updateConfigFile(
      *m.cfg, m.resolvedCfgPath, [&](config::Config& c) { return config::UpsertProfile(c, name, setActive, profile); });
  if (!update.applied) return base::Fail(update.applied.error());
  if (!update.written) return base::Fail(base::MakeError("写入配置失败: %w", update.written.error()));
  // Read back from the changed configuration and not taken from `name`, because a profile saved
  // without setActive need not be the active one.
  m.activeModel = base::Trim(m.cfg->Models.Active);
  if (auto st = m.rebuildSystem(); !st) return base::Fail(st.error());
  m.syncConfigErrLine();
  std::string text = base::Format("已保存模型 %s → %s", name, m.resolvedCfgPath);
  if (!m.activeModel.empty()) text += base::Format("\n当前模型: %s", m.activeModel);
  return text;
}

base::Result<std::string> removeModelProfile(session::chatModel& m, const std::string& name) {
  if (!m.cfg) return base::Fail("配置未加载");
  configUpdate update =
      updateConfigFile(*m.cfg, m.resolvedCfgPath, [&](config::Config& c) { return config::RemoveProfile(c, name); });
  if (!update.applied) return base::Fail(update.applied.error());
  if (!update.written) return base::Fail(base::MakeError("写入配置失败: %w", update.written.error()));
  // The removed profile may have been the active one, so the chat takes whichever the
  // configuration names now, possibly none.
  m.activeModel = base::Trim(m.cfg->Models.Active);
  if (auto st = m.rebuildSystem(); !st) return base::Fail(st.error());
  m.syncConfigErrLine();
  return base::Format("已删除模型 %s", name);
}

// Runs each sub-command to its end before returning, file writes included, and starts no
// background work. Errors become answer text just as results do.
slashResult handleModelsSlash(session::chatModel& m, const std::vector<std::string>& args) {
  if (args.empty()) return slashAnswer(modelsSlashHelpText());
  std::string sub = base::ToLowerASCII(base::Trim(args[0]));
  auto textOrError = [](const base::Result<std::string>& r) { return r ? *r : r.error().message(); };
  if (sub == "list") return slashAnswer(formatModelList(m));
  if (sub == "status") return slashAnswer(formatModelsStatus(m));
  if (sub == "add") {
    // Passes all arguments, since the parser checks for the "add" word itself.
    auto parsed = parseModelsAddArgs(args);
    if (!parsed) return slashAnswer(parsed.error().message());
    return slashAnswer(textOrError(addModelProfile(m, parsed->name, parsed->setActive, parsed->profile)));
  }
  if (sub == "remove") {
    if (args.size() < 2) return slashAnswer("用法: /models remove <名称>");
    return slashAnswer(textOrError(removeModelProfile(m, base::Trim(args[1]))));
  }
  // Sub-commands offered only in the terminal, such as set and auth, end here too. The word is
  // shown in lower case, however it was typed.
  return slashAnswer(base::Format("未知子命令 /models %s。输入 /models 查看用法。", sub));
}

}  // namespace zumira::slash
