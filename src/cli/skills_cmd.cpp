// `zumira skills list`: name and description of every skill loaded, in walk order.
#include <ostream>

#include "base/sanitize.h"
#include "cli/commands.h"
#include "config/config.h"
#include "skills/skills.h"

namespace zumira::cli {
namespace {

// Load notes go to the error stream and leave the status Ok, so standard output carries only the
// list and can be piped.
base::Status SkillsList(command::Command& cmd, const std::vector<std::string>&) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  std::vector<std::string> notes;
  auto loaded = skills::LoadAll(*cfg, &notes);
  for (const auto& note : notes) cmd.Err() << base::StripControls(note) << "\n";
  for (const auto& s : loaded) cmd.Out() << base::StripControls(s.Name + "\t" + s.Description) << "\n";
  cmd.Out().flush();
  return base::Ok();
}

}  // namespace

// SkillsList asks for "config", which is not declared here: it comes from the persistent options
// of the root command, so this must be attached to a tree that has them.
void AddSkillsCommand(command::Command& root) {
  auto& skills = root.AddCommand("skills", "Skill 相关");
  skills.AddCommand("list", "列出已加载的 Skill").SetAction(SkillsList);
}

}  // namespace zumira::cli
