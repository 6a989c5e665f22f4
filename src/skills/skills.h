// Skill files (SKILL.md): found by walking the configured skill directories, appended to the
// base instruction to form the system text.
#pragma once

#include <cstddef>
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

// The largest SKILL.md that is read; a larger one is skipped.
inline constexpr size_t kMaxSkillBytes = size_t{256} * 1024;

// Every SKILL.md (any letter case) under the configured directories, in walk order.
// Unreadable places and files are skipped; the result never fails. Only a regular file that lies
// inside its root once links are resolved is read; a file skipped for being too large or outside
// its root adds a line to notes (when given) for the user.
std::vector<Skill> LoadAll(const config::Config& cfg, std::vector<std::string>* notes = nullptr);
base::Result<Skill> parseFile(const std::string& path);
// Parses the text of one file found at path (the holding directory names a skill without a name).
Skill parseText(std::string text, const std::string& path);
base::Result<std::string> BuildSystemAugment(const config::Config& cfg, std::vector<std::string>* notes = nullptr);

}  // namespace zumira::skills
