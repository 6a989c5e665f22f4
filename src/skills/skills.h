// Skill files (SKILL.md): found by walking the configured skill directories, appended to the
// base instruction to form the system text.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace zumira::skills {

struct Skill {
  std::string Name;
  std::string Description;
  std::string Body;
  std::string Path;
};

inline constexpr const char* kBaseSystemText =
    "你是岚栖咖啡 Zumira CLI 内置助手，语气简洁专业，可结合用户提供的 Skill 能力说明作答。";

// Every SKILL.md (any letter case) under the configured directories, in walk order.
// Unreadable places and files are skipped; the result never fails.
std::vector<Skill> LoadAll(const config::Config& cfg);
base::Result<Skill> parseFile(const std::string& path);
// Parses the text of one file found at path (the holding directory names a skill without a name).
Skill parseText(std::string text, const std::string& path);
base::Result<std::string> BuildSystemAugment(const config::Config& cfg);

}  // namespace zumira::skills
