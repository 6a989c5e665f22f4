// Model presets: well-known OpenAI-compatible endpoints and the local servers worth probing, read
// from data/model_presets.json (embedded at build time), and the profile a chosen preset becomes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::config {

// An endpoint on the network; its default model can be changed when it is chosen.
struct ModelPreset {
  std::string id;  // also the profile's name
  std::string name;
  std::string base_url;
  std::string model;
  std::string api_key_env;
};

// A server on this machine's loopback that may answer; it needs no key.
struct LocalServerPreset {
  std::string id;
  std::string name;
  int port = 0;
  std::vector<std::string> model_lists;  // paths that list the models, tried in order
  std::string api_key_env;
};

struct ModelPresets {
  std::vector<ModelPreset> presets;
  std::vector<LocalServerPreset> local;
};

// Parses the presets file; every entry needs an id, a base_url or a port, and a valid api_key_env.
base::Result<ModelPresets> ParseModelPresets(std::string_view text);
// The embedded presets. With ZUMIRA_LOCAL_MODEL_PORTS set (comma-separated ports in the order of
// the local servers, 0 leaving one out) the local servers are probed there instead: for tests,
// which cannot take the well-known ports.
const ModelPresets& BuiltinModelPresets();
const ModelPreset* FindModelPreset(const ModelPresets& all, std::string_view id);

// What a chosen preset writes: the profile `name` (made the active one when no profile is active
// yet) and the key in the configuration directory's .env under api_key_env. The key is written
// first, so a profile never names a key that is missing.
struct PresetChoice {
  std::string name;
  std::string base_url;
  std::string model;
  std::string api_key_env;
  std::string api_key;
};
struct PresetSaved {
  std::string config_path;
  std::string env_path;
  bool active = false;  // the profile is the active one now
};
base::Result<PresetSaved> SavePresetProfile(const std::string& config_flag, const PresetChoice& choice);

}  // namespace zumira::config
