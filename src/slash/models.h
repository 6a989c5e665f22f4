// Argument parsing of the chat's /models command.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace zumira::slash {

struct slashFlags {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // "--name value"
  std::set<std::string> switches;             // "--name" with no value after it
};

// "--name value" and "--name" flags among positional words; there is no "--name=value" form.
// "--" alone fails with "无效的参数 \"--\"".
base::Result<slashFlags> parseSlashFlags(const std::vector<std::string>& args);

struct modelsAddArgs {
  std::string name;
  bool setActive = false;
  config::ModelCfg profile;
};

// The words after "/models", the first being "add".
base::Result<modelsAddArgs> parseModelsAddArgs(const std::vector<std::string>& args);

// The answer of "/models" alone.
std::string modelsSlashHelpText();

}  // namespace zumira::slash
