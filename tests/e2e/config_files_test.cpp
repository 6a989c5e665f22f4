// The configuration file as the binary creates and migrates it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;

// The run has two results at once: it fails with status 1 and still leaves a complete template
// behind. The text is compared byte for byte, so key order, the two-space indent and the missing
// newline at the end are all fixed.
TEST(ConfigFiles, FirstRunWritesTheTemplate) {
  Home home;
  auto r = home.Run({"-p", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::ReadFileOrEmpty(home.ConfigPath()),
            "{\n"
            "  \"models\": {},\n"
            "  \"skills\": {\n"
            "    \"paths\": [\n"
            "      \"~/.zumira/skills\",\n"
            "      \"./skills\"\n"
            "    ]\n"
            "  },\n"
            "  \"updates\": {\n"
            "    \"disable_update_check\": false,\n"
            "    \"disable_auto_upgrade\": false,\n"
            "    \"manifest_url\": \"\",\n"
            "    \"install_url\": \"\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(testing::FileMode(home.ConfigPath()), 0600);
  EXPECT_EQ(testing::FileMode(home.dir.Sub(".zumira")), 0755);
}

TEST(ConfigFiles, LegacyFileIsMigratedOnceWithAMessage) {
  fakes::ChatFake fake;
  auto sandbox = fakes::SandboxProcess::Start();
  ASSERT_TRUE(sandbox) << sandbox.error().message();
  Home home;
  home.UseSandbox(**sandbox);
  // The old form has a single "model" object and no profile names. Its key variable, E2E_API_KEY,
  // is one that Home::Run sets for every run.
  home.WriteConfig(R"({"model":{"base_url":")" + fake.BaseURL() +
                   R"(","api_key_env":"E2E_API_KEY","model":"m1"},"system_hint":"旧"})");
  fake.Push(fakes::Reply::SSE({fakes::ContentEvent("ok")}));
  fake.Push(fakes::Reply::SSE({fakes::ContentEvent("ok")}));

  auto first = home.Run({"-p", "hi"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "ok\n");
  std::string note = "已检测旧版配置格式，已迁移并保存: " + home.ConfigPath() + "\n";
  // rfind with position 0 tests for a prefix: the note has to come first on stderr, but more may
  // follow it.
  EXPECT_EQ(first.err.rfind(note, 0), 0u) << first.err;
  std::string migrated = testing::ReadFileOrEmpty(home.ConfigPath());
  // The new profile is named after the model id, m1.
  EXPECT_THAT(migrated, HasSubstr("\"active\": \"m1\""));
  EXPECT_THAT(migrated, ::testing::Not(HasSubstr("system_hint")));
  // The brace matters: a profile may still hold "model" as a string, and "models" does not match
  // because of its s.
  EXPECT_EQ(migrated.find("\"model\": {"), std::string::npos);

  auto second = home.Run({"-p", "hi"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_THAT(second.err, ::testing::Not(HasSubstr("已检测旧版配置格式")));
  // The second run must leave the migrated file as it is, byte for byte.
  EXPECT_EQ(testing::ReadFileOrEmpty(home.ConfigPath()), migrated);
}

}  // namespace
}  // namespace zumira::e2e
