#include "skills/skills.h"

#include <gtest/gtest.h>

#include "testing/support.h"

namespace zumira::skills {
namespace {

using testing::TempDir;
using testing::WriteFileOrDie;

config::Config WithPaths(std::vector<std::string> paths) {
  config::Config cfg;
  cfg.Skills.Paths = std::move(paths);
  return cfg;
}

TEST(Skills, ParseTextFrontMatterRules) {
  struct Case {
    std::string text, name, description, body;
  } cases[] = {
      {"---\nname: order\ndescription: 点单流程\n---\n先选门店\n\n---\n再选饮品\n", "order", "点单流程",
       "先选门店\n\n---\n再选饮品"},
      {"\xEF\xBB\xBF---\nname: bom\n---\nbody", "bom", "", "body"},
      {"# 标题\n---\nname: late\n---\nbody", "dir", "", "# 标题\n---\nname: late\n---\nbody"},
      {"---\nname: ''\ndescription: d\n---\nb", "dir", "d", "b"},
      {"---\nname: [unclosed\n---\n  kept body  ", "dir", "", "kept body"},
      {"no front matter at all", "dir", "", "no front matter at all"},
  };
  for (const auto& c : cases) {
    Skill s = parseText(c.text, "/skills/dir/SKILL.md");
    EXPECT_EQ(s.Name, c.name) << c.text;
    EXPECT_EQ(s.Description, c.description) << c.text;
    EXPECT_EQ(s.Body, c.body) << c.text;
    EXPECT_EQ(s.Path, "/skills/dir/SKILL.md");
  }
}

TEST(Skills, WalkOrderCaseAndSystemText) {
  TempDir dir;
  WriteFileOrDie(dir.Sub("b/SKILL.md"), "---\nname: second\ndescription: 二\n---\n正文二");
  WriteFileOrDie(dir.Sub("a/nested/skill.md"), "---\nname: first\ndescription: 一\n---\n正文一");
  WriteFileOrDie(dir.Sub("a/README.md"), "not a skill");
  auto skills = LoadAll(WithPaths({dir.path(), dir.Sub("missing")}));
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[0].Name, "first");
  EXPECT_EQ(skills[0].Path, dir.Sub("a/nested/skill.md"));
  EXPECT_EQ(skills[1].Name, "second");

  auto text = BuildSystemAugment(WithPaths({dir.path()}));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(kBaseSystemText) + "\n\n## 已挂载 Skill\n- first: 一\n正文一\n\n- second: 二\n正文二");
  auto base_only = BuildSystemAugment(WithPaths({dir.Sub("missing")}));
  ASSERT_TRUE(base_only);
  EXPECT_EQ(*base_only, kBaseSystemText);
}

}  // namespace
}  // namespace zumira::skills
