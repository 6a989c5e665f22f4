// help, config, config init/migrate, skills list and version [--check], end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"
#include "fakes/manifest_fake.h"
#include "slash/help.h"
#include "updater/semver.h"
#include "version/version.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;

// The expected text comes from slash::SlashHelpText itself, so the equality only shows that each
// spelling leads to it and that extra words are ignored. The content is pinned separately by the
// marks below.
TEST(Utility, HelpAndItsAliasesPrintTheChatHelp) {
  Home home;
  std::string want = slash::SlashHelpText() + "\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"help"}, {"h"}, {"?"}, {"help", "x", "y"}}) {
    auto r = home.Run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, want) << args[0];
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath())) << "help does not load the configuration";

  // The sections, and the slash commands in their order.
  std::vector<std::string> marks = {"【会话内 / 指令】",
                                    "/help",
                                    "/clear",
                                    "/config",
                                    "/model",
                                    "/models",
                                    "/version",
                                    "/quit",
                                    "/login",
                                    "/logout",
                                    "/store",
                                    "/menu",
                                    "【聊天区】",
                                    "【指令提示】",
                                    "【终端子命令】在 shell 中执行",
                                    "zumira version [--check]"};
  // The search resumes behind each match, which enforces the order and keeps prefixes apart. If
  // only "/models" were present, "/model" would use up its first six characters and the search for
  // "/models" would start at the "s" and fail.
  size_t at = 0;
  for (const auto& m : marks) {
    size_t found = want.find(m, at);
    // This has to stop the test: adding m.size() to npos would wrap to a small offset and make the
    // later searches meaningless.
    ASSERT_NE(found, std::string::npos) << m << " after offset " << at;
    at = found + m.size();
  }
  EXPECT_NE(want.front(), '\n');
  // The last two characters can hold "\n\n" only if the help text ends in a line feed of its own,
  // since one was appended to want above.
  EXPECT_EQ(want.substr(want.size() - 2).find("\n\n"), std::string::npos);
}

TEST(Utility, ConfigPrintsThePathAndCreatesNothing) {
  Home home;
  auto r = home.Run({"config"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, home.ConfigPath() + "\n");
  // A relative --config value must come out as a path under the test's home directory, and the
  // extra word must change nothing.
  r = home.Run({"config", "--config", "sub/my.json", "ignored"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, home.dir.Sub("sub/my.json") + "\n");
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath()));
  // The parent directory is checked too, because creating it would already be a side effect of
  // printing a path.
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub("sub")));
}

TEST(Utility, ConfigInitOnlyOnce) {
  Home home;
  std::string path = home.ConfigPath();
  auto r = home.Run({"config", "init"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已生成配置模板: " + path + "\n请在 models.profiles 以模型名为键添加配置，并设置 models.active\n");
  std::string written = testing::ReadFileOrEmpty(path);
  EXPECT_THAT(written, HasSubstr("\"~/.zumira/skills\""));
  EXPECT_EQ(testing::FileMode(path), 0600);

  // The template is replaced by different content, so a second init that overwrote the file would
  // show up in the last comparison.
  testing::WriteFileOrDie(path, R"({"models":{}})");
  r = home.Run({"config", "init"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match only at the start, so this is a prefix test; further usage
  // text may follow.
  EXPECT_EQ(r.err.rfind("Error: 配置文件已存在: " + path + "\nUsage:\n  zumira config init\n", 0), 0u) << r.err;
  EXPECT_EQ(testing::ReadFileOrEmpty(path), R"({"models":{}})");
}

// The steps build on one file: missing, legacy, already migrated, then unreadable. Their order
// matters, because the third run needs the file the second one saved.
TEST(Utility, ConfigMigrateLegacyThenAlreadyNew) {
  Home home;
  std::string path = home.ConfigPath();
  auto r = home.Run({"config", "migrate"});
  EXPECT_EQ(r.exit_code, 1) << "a missing file is an error here";
  EXPECT_THAT(r.err, HasSubstr(path));

  // The old format holds a single "model" object. Its model name "mx" must become both the key
  // under profiles and the active entry.
  home.WriteConfig(R"({"model":{"base_url":"https://x.example/v1","api_key_env":"X_KEY","model":"mx"}})");
  r = home.Run({"config", "migrate"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已检测旧版配置格式，已迁移并保存: " + path + "\n");
  std::string migrated = testing::ReadFileOrEmpty(path);
  // The line break and six blanks are part of the check: "mx" sits at the third nesting level,
  // indented by two blanks per level.
  EXPECT_THAT(migrated, HasSubstr("\"profiles\": {\n      \"mx\""));
  EXPECT_THAT(migrated, HasSubstr("\"active\": \"mx\""));

  r = home.Run({"config", "migrate"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "配置已是新格式，无需迁移: " + path + "\n");
  // Comparing the whole file shows that a repeated migration rewrites nothing, whatever its
  // message says.
  EXPECT_EQ(testing::ReadFileOrEmpty(path), migrated);

  home.WriteConfig("{not json");
  r = home.Run({"config", "migrate"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::ReadFileOrEmpty(path), "{not json") << "bad input loses nothing";
}

TEST(Utility, SkillsListNamesAndDescriptions) {
  Home home;
  auto r = home.Run({"skills", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // "b" is written before "a", yet "first" is expected on top, so the listing must not follow
  // creation order. The two spellings SKILL.md and skill.md must both be found.
  testing::WriteFileOrDie(home.dir.Sub(".zumira/skills/b/SKILL.md"), "---\nname: second\ndescription: 二\n---\n正文");
  testing::WriteFileOrDie(home.dir.Sub(".zumira/skills/a/skill.md"), "---\nname: first\ndescription: 一\n---\n正文");
  r = home.Run({"skills", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "first\t一\nsecond\t二\n");
}

// A HOME whose config.json points the update check at the fake.
class VersionCheck : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the fake already has an address to put into the
  // configuration.
  void SetUp() override {
    home.WriteConfig(R"({"updates":{"manifest_url":")" + fake.URL() +
                     R"(","install_url":"https://site.example/window/install"}})");
  }
  testing::RunResult Check() { return home.Run({"version", "--check"}); }

  // Declared before home, so it is constructed first and destroyed last.
  fakes::ManifestFake fake;
  Home home;
  std::string head = "zumira " + version::VersionText() + "\n";
};

// The configuration does name a manifest address here, so the empty hit list shows that the plain
// command makes no request to it.
TEST_F(VersionCheck, PlainVersionNeedsNoServer) {
  auto r = home.Run({"version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, head);
  EXPECT_TRUE(fake.Hits().empty());
}

TEST_F(VersionCheck, StatusesAgainstTheManifest) {
  auto v = updater::parseSemver(version::Version());
  // The older version is made by subtracting one from the patch number, which has no valid result
  // at 0. For 1.4.2 the table uses 1.4.3 as newer and 1.4.1 as older.
  if (!v || (*v)[2] == 0) GTEST_SKIP() << "the table below needs a release version x.y.z with z > 0";
  auto ver = [&](uint64_t patch) {
    return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string(patch);
  };
  std::string cur = updater::formatVer(version::Version());
  std::string newer = ver((*v)[2] + 1), older = ver((*v)[2] - 1);

  // The manifest's version carries a "v" and offers two packages; the output must name only the
  // windows one.
  fake.Set(200, fakes::ManifestBody("v" + newer, {{"linux", "amd64", "https://dl.example/l", "1"},
                                                  {"windows", "amd64", "https://dl.example/w.zip", "2"}}));
  auto r = Check();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, head + "发现新版本 v" + newer + "（当前 " + cur + "），即将自动升级…\n远程最新: v" + newer +
                       "\n本机安装包: https://dl.example/w.zip\n");
  // Stops the test when no request arrived, since back() on an empty list is undefined.
  ASSERT_FALSE(fake.Hits().empty());
  EXPECT_EQ(fake.Hits().back().user_agent, "zumira-cli-updater");

  // The status line shows the formatted version, while the remote line repeats the manifest's
  // string as sent, hence cur in one and version::Version() in the other.
  fake.Set(200, fakes::ManifestBody(version::Version()));
  r = Check();
  EXPECT_EQ(r.out, head + "已是最新版本（" + cur + "）\n远程最新: " + version::Version() + "\n");

  // Sent without a "v" this time: the status line adds one itself, and the remote line stays bare.
  fake.Set(200, fakes::ManifestBody(older));
  r = Check();
  EXPECT_EQ(r.out,
            head + "当前 " + cur + " 高于线上 v" + older + "（manifest 可能尚未发布）\n远程最新: " + older + "\n");

  // A manifest without a version is a normal answer with its own message, not a failed check.
  fake.Set(200, R"({"files":[]})");
  r = Check();
  EXPECT_EQ(r.out, head + "已检查更新，服务端暂未提供版本号\n");

  // The reply's text becomes part of the message, with its trailing line feed removed so that the
  // message stays on one line.
  fake.Set(404, "no manifest\n", "text/plain");
  r = Check();
  EXPECT_EQ(r.exit_code, 0) << "a failed check still succeeds";
  EXPECT_EQ(r.out,
            head + "版本检查未完成：manifest 404 Not Found: no manifest（可运行 zumira version --check 重试）\n");
}

TEST_F(VersionCheck, FailsOnlyWhenTheConfigurationCannotBeLoaded) {
  // Replaces the configuration from SetUp. The version line must still reach standard output
  // before loading fails, and no request may go out.
  home.WriteConfig("{broken");
  auto r = Check();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, head);
  EXPECT_THAT(r.err, HasSubstr("Error: "));
  EXPECT_TRUE(fake.Hits().empty());
}

}  // namespace
}  // namespace zumira::e2e
