// Flag parsing of the chat's /models command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slash/models.h"

namespace zumira::slash {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Words = std::vector<std::string>;

// Follows the arguments of /models from words to a profile. parseSlashFlags sorts words into
// positional ones, flag values and switches; parseModelsAddArgs picks the name and the required
// values from such words and reports the first problem as an error whose message is the chat's
// answer.
TEST(ParseSlashFlags, SplitsPositionalValuesAndSwitches) {
  auto f = parseSlashFlags({"a", "--x", "1", "b", "--on", "--y", "-z", "--last"});
  ASSERT_TRUE(f.has_value());
  // "-z" is an ordinary word, so it is the value of --y.
  EXPECT_THAT(f->positional, ElementsAreArray(Words{"a", "b"}));
  // A flag takes the next word unless that word starts with "--": --x takes 1, while --on is
  // followed by --y and so becomes a switch, as does --last at the end.
  EXPECT_EQ(f->values, (std::map<std::string, std::string>{{"x", "1"}, {"y", "-z"}}));
  EXPECT_EQ(f->switches, (std::set<std::string>{"on", "last"}));

  // No "--name=value" form: the whole rest is the name.
  auto eq = parseSlashFlags({"--model=gpt", "-", ""});
  ASSERT_TRUE(eq.has_value());
  EXPECT_EQ(eq->values, (std::map<std::string, std::string>{{"model=gpt", "-"}}));
  // An empty word is not dropped; it stays as a positional one.
  EXPECT_THAT(eq->positional, ElementsAreArray(Words{""}));

  auto none = parseSlashFlags({});
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(none->positional, IsEmpty());
}

TEST(ParseSlashFlags, DoubleDashAloneIsRejected) {
  // The third case matters most: "--" after a flag is neither its value nor a reason to make it a
  // switch, but an error.
  for (const Words& args : {Words{"--"}, Words{"name", "--", "x"}, Words{"--a", "--"}}) {
    auto f = parseSlashFlags(args);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message(), "无效的参数 \"--\"");
  }
}

TEST(ParseModelsAddArgs, BuildsProfile) {
  // The subcommand ignores case, the name and URL are trimmed, and a second positional word such
  // as "extra" is ignored.
  auto r = parseModelsAddArgs({"ADD", "  ds ", "extra", "--base-url", " https://api.example/v1 ", "--model", "m1",
                               "--api-key", "sk-1", "--set-active"});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->name, "ds");
  EXPECT_TRUE(r->setActive);
  EXPECT_EQ(r->profile.BaseURL, "https://api.example/v1");
  EXPECT_EQ(r->profile.Model, "m1");
  EXPECT_EQ(r->profile.APIKey, "sk-1");
  EXPECT_EQ(r->profile.APIKeyEnv, "");
  EXPECT_TRUE(r->profile.ExtraHdrs.empty());

  // Flags may come before the name: --model takes m, so x is the first free word after add.
  auto plain = parseModelsAddArgs({"add", "--model", "m", "x", "--api-key", "k", "--base-url", "u"});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->name, "x");
  EXPECT_FALSE(plain->setActive);
}

TEST(ParseModelsAddArgs, Errors) {
  const std::string usage = "用法: /models add <名称> --base-url <URL> --model <ID> --api-key <Key> [--set-active]";
  struct Case {
    Words args;
    std::string want;
  } cases[] = {
      {{}, usage},
      {{"list", "x"}, usage},
      {{"add", "--"}, "无效的参数 \"--\""},
      {{"add"}, "缺少模型名称"},
      // --set-active takes the following name as its value.
      {{"add", "--base-url", "u", "--model", "m", "--api-key", "k", "--set-active", "ds"}, "缺少模型名称"},
      {{"add", "ds", "--model", "m", "--api-key", "k"}, "需要 --base-url 与 --model"},
      {{"add", "ds", "--base-url", "u", "--model", "  ", "--api-key", "k"}, "需要 --base-url 与 --model"},
      {{"add", "ds", "--base-url", "u", "--model", "m"}, "需要 --api-key"},
      {{"add", "ds", "--base-url", "u", "--model", "m", "--api-key"}, "需要 --api-key"},
  };
  // A bare "add" lacks everything but is told only about the name, so that is checked before the
  // flags. A model made of blanks counts as missing, and a final --api-key without a value is a
  // switch, so the key is missing too.
  for (const auto& c : cases) {
    auto r = parseModelsAddArgs(c.args);
    ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.error().message(), c.want) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zumira::slash
