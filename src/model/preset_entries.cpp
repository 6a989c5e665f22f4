/*
 * Builds the picker's list and turns the chosen entry into what is saved. Network presets and
 * local servers share one struct, and its local flag decides how an entry is shown and whether a
 * blank key is filled in.
 */
#include "model/preset_entries.h"

#include "base/strings.h"

namespace zumira::model {

std::vector<PresetEntry> PresetEntries(const config::ModelPresets& presets, const std::vector<LocalServer>& found) {
  std::vector<PresetEntry> out;
  for (const auto& p : presets.presets) out.push_back({p.id, p.name, p.base_url, p.model, {}, p.api_key_env, false});
  for (const auto& s : found) {
    // The first listed model serves as the server's default.
    std::string first = s.models.empty() ? "" : s.models.front();
    out.push_back({s.preset.id, s.preset.name, s.base_url, first, s.models, s.preset.api_key_env, true});
  }
  return out;
}

// Returns the first match, so a network preset wins over a local server with the same id. The
// pointer is valid only while entries lives unchanged.
const PresetEntry* FindPresetEntry(const std::vector<PresetEntry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::string PresetEntryLine(const PresetEntry& e) {
  std::string line = e.name + "  " + e.base_url;
  if (!e.local) return line + "  默认模型 " + e.model;
  constexpr size_t kShown = 5;
  std::vector<std::string> shown(e.models.begin(),
                                 e.models.begin() + static_cast<std::ptrdiff_t>(std::min(e.models.size(), kShown)));
  std::string list = shown.empty() ? "未列出模型" : "模型 " + base::JoinStrings(shown, ", ");
  // Gives the total, not the remainder: seven models show five names and "等 7 个".
  if (e.models.size() > kShown) list += " 等 " + std::to_string(e.models.size()) + " 个";
  return line + "  " + list;
}

config::PresetChoice ChoiceFor(const PresetEntry& e, std::string model, std::string api_key) {
  api_key = base::Trim(api_key);
  if (api_key.empty() && e.local) api_key = kLocalKeyPlaceholder;
  return {e.id, e.base_url, base::Trim(model), e.api_key_env, std::move(api_key)};
}

}  // namespace zumira::model
