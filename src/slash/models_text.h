// Texts about model profiles shared by the shell's model commands and the chat's /model and
// /models. API keys never appear in them, nor control sequences from the names and settings.
#pragma once

#include <string>

#include "config/config.h"

namespace zumira::slash {

// One line per profile name: "* " before the active one, "  " before the others.
std::string profileListLines(config::Config& cfg, const std::string& active);

// "config: <path>", then "active: <name>" with the profile's "  base_url:" and "  model:" lines,
// or "active: (none)"; each line ends with a line break.
std::string modelsStatusHead(config::Config& cfg, const std::string& path);

// "  <name>: <where its key comes from>" per profile, each with a line break.
std::string profileAuthLines(config::Config& cfg);

}  // namespace zumira::slash
