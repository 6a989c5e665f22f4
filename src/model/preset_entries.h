// The choices of the first-model picker: the presets of the network, then the local servers that
// answered, each with what it writes when chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/model_presets.h"
#include "model/local_models.h"

namespace zumira::model {

// What a local server's profile keeps under its api_key_env when no key was given: the servers
// take any key, and the profile then reads as complete.
inline constexpr char kLocalKeyPlaceholder[] = "local";

struct PresetEntry {
  std::string id;
  std::string name;
  std::string base_url;
  std::string model;                // the default model ("" for a local server that listed none)
  std::vector<std::string> models;  // a local server's list
  std::string api_key_env;
  bool local = false;
};

std::vector<PresetEntry> PresetEntries(const config::ModelPresets& presets, const std::vector<LocalServer>& found);
const PresetEntry* FindPresetEntry(const std::vector<PresetEntry>& entries, std::string_view id);
// One line for the list: name, address, and the default model or the local server's models.
std::string PresetEntryLine(const PresetEntry& e);
// The profile and key to save; a blank key of a local server becomes kLocalKeyPlaceholder.
config::PresetChoice ChoiceFor(const PresetEntry& e, std::string model, std::string api_key);

}  // namespace zumira::model
