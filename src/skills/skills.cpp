#include "skills/skills.h"

#include <dirent.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::skills {
namespace {

// Walks root and everything below it, each directory's entries in lexical order; links to
// directories are not followed.
void Walk(const std::string& path, std::vector<Skill>& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    if (base::EqualFoldASCII(platform::Base(path), "SKILL.md")) {
      if (auto skill = parseFile(path)) out.push_back(std::move(*skill));
    }
    return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) Walk(path + (path.ends_with('/') ? "" : "/") + name, out);
}

std::string DirName(const std::string& path) { return platform::Base(platform::Dir(path)); }

}  // namespace

Skill parseText(std::string text, const std::string& path) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  Skill skill;
  skill.Path = path;
  size_t first = text.find("---");
  size_t second = first == std::string::npos ? std::string::npos : text.find("---", first + 3);
  if (second == std::string::npos || !base::IsBlank(std::string_view(text).substr(0, first))) {
    skill.Name = DirName(path);
    skill.Body = base::Trim(text);
    return skill;
  }
  std::string front = base::Trim(std::string_view(text).substr(first + 3, second - first - 3));
  skill.Body = base::Trim(std::string_view(text).substr(second + 3));
  std::string name;
  try {
    YAML::Node node = YAML::Load(front);
    if (node.IsMap()) {
      if (auto n = node["name"]; n && n.IsScalar()) name = n.as<std::string>();
      if (auto d = node["description"]; d && d.IsScalar()) skill.Description = d.as<std::string>();
    }
  } catch (const std::exception&) {
    // Invalid front matter: the body stays, the name falls back to the directory.
  }
  skill.Name = base::IsBlank(name) ? DirName(path) : name;
  return skill;
}

base::Result<Skill> parseFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return base::Fail(text.error());
  return parseText(std::move(*text), path);
}

std::vector<Skill> LoadAll(const config::Config& cfg) {
  std::vector<Skill> out;
  for (const auto& root : config::ExpandSkillPaths(cfg)) Walk(root, out);
  return out;
}

base::Result<std::string> BuildSystemAugment(const config::Config& cfg) {
  auto skills = LoadAll(cfg);
  std::string text = kBaseSystemText;
  if (skills.empty()) return text;
  text += "\n\n## 已挂载 Skill\n";
  for (const auto& s : skills) {
    text += "- " + s.Name + ": " + s.Description + "\n" + base::Trim(s.Body) + "\n\n";
  }
  return base::Trim(text);
}

}  // namespace zumira::skills
