/*
 * Checks how the text of a skill becomes a name, description and body, and how a directory walk
 * gathers such texts into the system prompt. The first three tests hand strings straight to
 * parseText with an invented path, whose parent directory "dir" is the name expected whenever the
 * front matter gives none. The last one writes real files into a TempDir and runs LoadAll and
 * BuildSystemAugment over a config that holds nothing but search paths.
 */
#include "skills/skills.h"

#include <gtest/gtest.h>

#include <ctime>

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

// Front matter counts only at the very start of the text, though a byte order mark may precede it:
// with a heading first, the whole text is body. Only the first closing fence ends the block, so a
// later "---" stays in the body. An empty name falls back to "dir" while its description is kept,
// and a block with broken YAML is still cut off from the body, which is trimmed at both ends.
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

// What a front matter yields, recorded from the YAML reader the program used before this one:
// scalars of every style, block and folded text, nulls, anchors, flow and complex keys, duplicate
// keys, values that are not scalars, and broken YAML (which yields nothing).
TEST(Skills, FrontMatterYAMLTable) {
  // A name of "dir" marks rows that yield no usable name: a null, a list, a root that is not a
  // mapping, or an error. An error discards even what was read before it, so "bad" is lost to the
  // unclosed bracket in the next line. Of duplicate keys the first wins. Block text loses its
  // final line breaks, even with "|+", but those escaped in double quotes stay.
  struct Case {
    std::string yaml, name, description;
  } cases[] = {
      {"name: plain\ndescription: a b c", "plain", "a b c"},
      {"name: 123\ndescription: 1.5", "123", "1.5"},
      {"name: ~\ndescription: null", "dir", ""},
      {"name:\ndescription:", "dir", ""},
      {"name: \"双引号 \\u4e2d \\\"q\\\"\"\ndescription: 'single ''q'''", "双引号 中 \"q\"", "single 'q'"},
      {"name: blk\ndescription: |\n  line one\n  line two\n", "blk", "line one\nline two"},
      {"name: fold\ndescription: >\n  line one\n  line two\n\n  para\n", "fold", "line one line two\npara"},
      {"name: strip\ndescription: |-\n  kept\n", "strip", "kept"},
      {"name: multi\ndescription: first\n  second\n  third", "multi", "first second third"},
      {"name: &a anch\ndescription: *a", "anch", "anch"},
      {"# comment\nname: c # trailing\ndescription: \"# not\"", "c", "# not"},
      {"{name: flow, description: f}", "flow", "f"},
      {"name: dup1\nname: dup2", "dup1", ""},
      {"name: [a, b]\ndescription: {k: v}", "dir", ""},
      {"- name: seq", "dir", ""},
      {"just a scalar", "dir", ""},
      {"name: t\ndescription: !!str 42", "t", "42"},
      {"\"name\": quoted key\n'description': qd", "quoted key", "qd"},
      {"name: tab\tin\ndescription: x", "tab\tin", "x"},
      {"name: true\ndescription: yes", "true", "yes"},
      {"name: x\nname2: y\ndescription: 点单流程", "x", "点单流程"},
      {"name: bad\ndescription: [unclosed", "dir", ""},
      {"name: a\n  b: c", "dir", ""},
      {"name: 'unterminated", "dir", ""},
      {"name: n\ndescription: |+\n  keep\n\n", "n", "keep"},
      {"name: e\ndescription: \"\\x41\\t\\n\"", "e", "A\t\n"},
      {"? name\n: complex\ndescription: d", "complex", "d"},
      {"name: doc\n...\n", "doc", ""},
      {"name: [\n", "dir", ""},
      {"name: 名字\ndescription: 描述：冒号", "名字", "描述：冒号"},
  };
  for (const auto& c : cases) {
    Skill s = parseText("---\n" + c.yaml + "\n---\nbody", "/skills/dir/SKILL.md");
    EXPECT_EQ(s.Name, c.name) << c.yaml;
    EXPECT_EQ(s.Description, c.description) << c.yaml;
    // The body is the same for every row, so where the block ends must not depend on whether its
    // YAML can be read, nor on a "..." line inside it.
    EXPECT_EQ(s.Body, "body") << c.yaml;
  }
}

// Outside files cost bounded time: flow nesting as deep as a file allows (the YAML library takes
// time in the square of that depth) is broken YAML, while nesting a skill might use still reads;
// aliases are not expanded.
TEST(Skills, FrontMatterNestingAndAliasesCostLittle) {
  // Each level is a list of ten aliases to the level before, as in "a1: &a1 [*a0, *a0, ...]".
  // Written out in full, a0 holds 10 items, a1 holds 100 and a29 would hold 10^30, so this row can
  // finish only if the lists are never copied out.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 30; ++i) {
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) laughs += (k ? ", *a" : "*a") + std::to_string(i - 1);
    laughs += "]\n";
  }
  // The limit lies between the second and third rows: 64 nested brackets still give "ok", while 65
  // braces count as broken YAML and the name falls back to "dir".
  struct Case {
    std::string yaml, name;
  } cases[] = {
      {"name: " + std::string(110'000, '[') + std::string(110'000, ']'), "dir"},
      {"name: ok\nx: " + std::string(64, '[') + std::string(64, ']'), "ok"},
      {"name: ok\nx: " + std::string(65, '{') + std::string(65, '}'), "dir"},
      {laughs + "name: laughs", "laughs"},
  };
  for (const auto& c : cases) {
    // std::clock counts processor time, so waiting on a busy machine does not use up the one
    // second allowed.
    const auto start = std::clock();
    Skill s = parseText("---\n" + c.yaml + "\n---\nbody", "/skills/dir/SKILL.md");
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // The first row is over 220,000 characters long, so a failure prints just its start.
    EXPECT_EQ(s.Name, c.name) << c.yaml.substr(0, 40);
    EXPECT_EQ(s.Body, "body");
    EXPECT_LT(seconds, 1.0) << c.yaml.substr(0, 40);
  }
}

TEST(Skills, WalkOrderCaseAndSystemText) {
  TempDir dir;
  // "b" is written before "a" and expected after it, so the result follows path order and not the
  // order of creation. The lower-case skill.md must be found too, README.md passed over, and the
  // missing directory skipped without losing the skills of the other path.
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
  // With no skill found the result still holds a value, the base text alone, without the heading
  // for mounted skills.
  auto base_only = BuildSystemAugment(WithPaths({dir.Sub("missing")}));
  ASSERT_TRUE(base_only);
  EXPECT_EQ(*base_only, kBaseSystemText);
}

}  // namespace
}  // namespace zumira::skills
