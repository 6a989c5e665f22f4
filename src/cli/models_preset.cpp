/*
 * Builds a model profile from a preset, asking on a terminal for what the command line left out.
 * ModelsAddPreset reads the flags, gathers the entries, picks one by number or id, settles the
 * model id, reads the key, then saves and sends a check request. Questions go to the error stream,
 * results to the output. Standard input is consumed in the order number, model id, key. Nothing is
 * saved before all answers are in, but the save comes before the check, so a failed check leaves
 * the profile stored.
 */
#include "cli/models_preset.h"

#include <unistd.h>

#include <ostream>

#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "cli/secret_prompt.h"
#include "config/model_presets.h"
#include "model/local_models.h"
#include "model/model_check.h"
#include "model/preset_entries.h"

namespace zumira::cli {
namespace {

using Args = std::vector<std::string>;
using model::PresetEntry;

// The flag values after trimming; an empty one counts as not given.
struct PresetFlags {
  std::string config, model, base_url, api_key_env;
};

base::Result<PresetFlags> ReadFlags(const command::Command& cmd) {
  PresetFlags f;
  // Each pair holds a pointer into f, so one loop can read, trim and store all four flags.
  for (auto [name, field] : {std::pair{"config", &f.config},
                             {"model", &f.model},
                             {"base-url", &f.base_url},
                             {"api-key-env", &f.api_key_env}}) {
    auto v = cmd.GetString(name);
    if (!v) return base::Fail(v.error());
    *field = base::Trim(*v);
  }
  auto key = cmd.GetString("api-key");
  if (!key) return base::Fail(key.error());
  // A key on the command line stays in the shell's history and the process list.
  if (!key->empty()) return base::Fail("--preset 不接受 --api-key：密钥请在提示时输入，或从标准输入提供一行");
  return f;
}

std::string PresetIds(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& e : entries) ids.push_back(e.id);
  return base::JoinStrings(ids, "|");
}

// One answer typed on the terminal (echoed as usual).
std::string AskLine(std::ostream& err, const std::string& question) {
  err << question;
  err.flush();
  // A failed read counts as an empty answer, which the callers take as a wish for the default.
  auto line = ReadLineFromFd(STDIN_FILENO);
  return line ? base::Trim(*line) : "";
}

// Returns a pointer into `entries`, so the vector must outlive the result and must not be empty,
// since Enter takes its first element. Numbers start at 1: with five entries, "3" gives
// entries[2], while "0" and "6" are refused.
base::Result<const PresetEntry*> PickEntry(std::ostream& err, const std::vector<PresetEntry>& entries) {
  err << "选择模型服务：\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    err << base::StripControls(base::Format("  %d. %s\n", static_cast<int>(i + 1), model::PresetEntryLine(entries[i])));
  }
  std::string answer = AskLine(err, "序号 [1]: ");
  if (answer.empty()) return &entries.front();
  auto n = base::ParseDecimalInt64(answer);
  if (!n || *n < 1 || *n > static_cast<int64_t>(entries.size())) {
    return base::Fail(base::Format("没有序号 %s", base::StripControls(answer)));
  }
  return &entries[static_cast<size_t>(*n - 1)];
}

// Without a terminal there is no prompt and the key is the next line of standard input. After
// hidden input a line break is written, because the Enter that was typed did not show.
base::Result<std::string> ReadKey(std::ostream& err, bool tty, const PresetEntry& entry) {
  if (!tty) return ReadLineFromFd(STDIN_FILENO);
  auto key =
      ReadSecretLine(STDIN_FILENO, err, entry.local ? "API Key（本机服务可直接回车）: " : "API Key（输入不显示）: ");
  err << "\n";
  return key;
}

}  // namespace

base::Status ModelsAddPreset(command::Command& cmd, const Args& args) {
  auto flags = ReadFlags(cmd);
  if (!flags) return base::Fail(flags.error());
  // Questions are written to standard error and answered on standard input, so both must be
  // terminals. Standard output may be redirected.
  const bool tty = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
  const std::string id = args.empty() ? "" : base::Trim(args[0]);
  const config::ModelPresets& presets = config::BuiltinModelPresets();
  std::ostream& err = cmd.Err();

  // Only the local servers are asked, and only when one of them may be chosen.
  std::vector<model::LocalServer> found;
  // An id that is not a network preset may belong to a local server, so an unknown id leads to a
  // probe as well.
  const bool network_preset = !id.empty() && config::FindModelPreset(presets, id) != nullptr;
  if (!network_preset) {
    if (id.empty() && !tty) {
      return base::Fail("没有终端时请指明预设：zumira models add --preset <预设> [--model ID]，密钥从标准输入读取一行");
    }
    found = model::ProbeLocalServers(cmd.Context(), presets.local);
  }
  const std::vector<PresetEntry> entries = model::PresetEntries(presets, found);

  const PresetEntry* entry = nullptr;
  if (id.empty()) {
    auto picked = PickEntry(err, entries);
    if (!picked) return base::Fail(picked.error());
    entry = *picked;
  } else {
    entry = model::FindPresetEntry(entries, id);
  }
  // Only the lookup by id can leave this null. An id listed in presets.local did not answer the
  // probe and is reported with its port; any other id gets the list of valid ones.
  if (!entry) {
    for (const auto& l : presets.local) {
      if (l.id == id) return base::Fail(base::Format("本机 %s 没有响应（127.0.0.1:%d）", l.name, l.port));
    }
    return base::Fail(base::Format("未知的预设 %q，可选: %s", id, PresetIds(entries)));
  }

  std::string model_id = flags->model;
  if (model_id.empty() && tty) {
    std::string hint = entry->model.empty() ? "" : " [" + entry->model + "]";
    model_id = AskLine(err, base::StripControls("模型 ID" + hint + ": "));
  }
  // An empty answer, or no terminal and no --model, falls back on the entry's own model. An entry
  // without one makes the id mandatory.
  if (model_id.empty()) model_id = entry->model;
  if (model_id.empty()) return base::Fail("需要模型 ID（--model）");

  auto key = ReadKey(err, tty, *entry);
  if (!key) return base::Fail(key.error());
  config::PresetChoice choice = model::ChoiceFor(*entry, model_id, *key);
  if (!flags->base_url.empty()) choice.base_url = flags->base_url;
  if (!flags->api_key_env.empty()) choice.api_key_env = flags->api_key_env;
  // The key inside the choice is tested, not the line that was read, because the prompt allows an
  // empty answer for a local service and ChoiceFor determines the final value.
  if (choice.api_key.empty()) return base::Fail("需要 API Key：在提示时输入，或从标准输入提供一行");

  auto saved = config::SavePresetProfile(flags->config, choice);
  if (!saved) return base::Fail(saved.error());
  std::ostream& out = cmd.Out();
  out << base::StripControls(base::Format("已保存模型 %s → %s\n", choice.name, saved->config_path));
  out << base::StripControls(base::Format("密钥已写入 %s（%s）\n", saved->env_path, choice.api_key_env));
  if (saved->active) out << base::StripControls("当前模型: " + choice.name) << "\n";
  out << "正在检查密钥和模型…\n";
  // Flushed before the request so that the saved paths are visible while the check runs.
  out.flush();
  model::ModelCheck check = model::CheckModelAccess(cmd.Context(), choice.base_url, choice.model, choice.api_key);
  if (!check.ok) return base::Fail(check.text);
  out << check.text << "\n";
  out.flush();
  return base::Ok();
}

}  // namespace zumira::cli
