// `zumira models add --preset [id]`: a first model in a few keys. On a terminal a numbered list of
// the presets and the local servers that answered, the model id with its default, the key read
// without echo; without one, the preset id as the argument and the key as one line of standard
// input. The profile is saved, the key goes to .env, and one small request says whether it works.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command/command.h"

namespace zumira::cli {

base::Status ModelsAddPreset(command::Command& cmd, const std::vector<std::string>& args);

}  // namespace zumira::cli
