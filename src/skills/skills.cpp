#include "skills/skills.h"

#include <dirent.h>
#include <sys/stat.h>
#include <yaml.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/strings.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace zumira::skills {
namespace {

// The path with every link resolved; empty when that fails.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string out = real;
  std::free(real);
  return out;
}

struct WalkState {
  std::string root_prefix;  // the resolved root followed by "/"
  std::vector<Skill>& out;
  std::vector<std::string>* notes;
};

void Note(WalkState& w, std::string text) {
  if (w.notes) w.notes->push_back(std::move(text));
}

// A skill file is read only when, with its links resolved, it is a regular file inside its root
// of at most kMaxSkillBytes: a link to a secret, a device or a FIFO contributes nothing.
void ReadSkill(const std::string& path, WalkState& w) {
  std::string real = RealPath(path);
  if (real.empty()) return;
  if (!real.starts_with(w.root_prefix)) {
    Note(w, base::Format("已跳过 Skill（链接指向 Skill 目录之外）: %s", path));
    return;
  }
  auto text = platform::ReadRegularFile(real, kMaxSkillBytes);
  if (!text) {
    if (base::Is(text.error(), platform::ErrFileTooLarge())) {
      Note(w, base::Format("已跳过 Skill（文件超过 %d KiB）: %s", kMaxSkillBytes / 1024, path));
    }
    return;
  }
  w.out.push_back(parseText(std::move(*text), path));
}

// Walks root and everything below it, each directory's entries in lexical order; links to
// directories are not followed.
void Walk(const std::string& path, WalkState& w) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    if (base::EqualFoldASCII(platform::Base(path), "SKILL.md")) ReadSkill(path, w);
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
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  for (const auto& name : names) Walk(prefix + name, w);
}

std::string DirName(const std::string& path) { return platform::Base(platform::Dir(path)); }

struct FrontMatter {
  std::string name, description;
};

// A plain scalar YAML reads as null ("name:" or "name: ~"): it names nothing.
bool IsNull(const yaml_node_t& node) {
  if (node.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
  std::string_view v(reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length);
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

// The text of a scalar node that is not null; nullopt for anything else.
std::optional<std::string> ScalarText(yaml_document_t& doc, int index) {
  const yaml_node_t* node = yaml_document_get_node(&doc, index);
  if (!node || node->type != YAML_SCALAR_NODE || IsNull(*node)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
}

// libyaml's time grows with the square of the flow nesting depth: a file of 240 KB of "[" takes half
// a minute. A front matter whose "[" and "{" (counted in quotes and comments too) nest deeper than
// any skill needs is taken as broken YAML.
constexpr int kMaxFlowDepth = 64;

bool FlowNestedTooDeep(std::string_view yaml) {
  int depth = 0;
  for (char c : yaml) {
    if (c == '[' || c == '{') {
      if (++depth > kMaxFlowDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The keys name and description of the document's top-level mapping, each the first of its
// key when repeated and only when its value is a scalar. A YAML error yields nothing at all.
// Aliases stay references to their anchored node: the document costs no more than its text.
FrontMatter ReadFrontMatter(const std::string& yaml) {
  FrontMatter fm;
  if (FlowNestedTooDeep(yaml)) return fm;
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return fm;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.data()), yaml.size());
  yaml_document_t doc;
  const bool loaded = yaml_parser_load(&parser, &doc) != 0;
  yaml_parser_delete(&parser);
  if (!loaded) return fm;
  const yaml_node_t* root = yaml_document_get_root_node(&doc);
  if (root && root->type == YAML_MAPPING_NODE) {
    bool have_name = false, have_description = false;
    for (const yaml_node_pair_t* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
      auto key = ScalarText(doc, pair->key);
      if (!key) continue;
      if (*key == "name" && !have_name) {
        have_name = true;
        fm.name = ScalarText(doc, pair->value).value_or("");
      } else if (*key == "description" && !have_description) {
        have_description = true;
        fm.description = ScalarText(doc, pair->value).value_or("");
      }
    }
  }
  yaml_document_delete(&doc);
  return fm;
}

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
  FrontMatter fm = ReadFrontMatter(front);
  skill.Description = std::move(fm.description);
  skill.Name = base::IsBlank(fm.name) ? DirName(path) : std::move(fm.name);
  return skill;
}

base::Result<Skill> parseFile(const std::string& path) {
  auto text = platform::ReadRegularFile(path, kMaxSkillBytes);
  if (!text) return base::Fail(text.error());
  return parseText(std::move(*text), path);
}

std::vector<Skill> LoadAll(const config::Config& cfg, std::vector<std::string>* notes) {
  std::vector<Skill> out;
  for (const auto& root : config::ExpandSkillPaths(cfg)) {
    std::string real_root = RealPath(root);
    if (real_root.empty()) continue;
    WalkState w{real_root.ends_with('/') ? real_root : real_root + "/", out, notes};
    Walk(root, w);
  }
  return out;
}

base::Result<std::string> BuildSystemAugment(const config::Config& cfg, std::vector<std::string>* notes) {
  auto skills = LoadAll(cfg, notes);
  std::string text = kBaseSystemText;
  if (skills.empty()) return text;
  text += "\n\n## 已挂载 Skill\n";
  for (const auto& s : skills) {
    text += "- " + s.Name + ": " + s.Description + "\n" + base::Trim(s.Body) + "\n\n";
  }
  return base::Trim(text);
}

}  // namespace zumira::skills
