/*
 * Checks the config file on disk: its creation on first run, migration of older layouts, defaults,
 * encoding and decoding, path handling, and behaviour when a step fails. Most cases write a file
 * through the fixture, call Load or another entry point, then compare both the returned Config and
 * the text left on disk, since some changes are meant for memory alone. Captured stderr matters as
 * well, because migration prints one notice while other rewrites must stay silent. Each file is
 * written before the call that reads it, and the default path lies under the fixture's home
 * directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "config/config.h"
#include "config/internal.h"
#include "config_fixture.h"
#include "env/vars.h"

namespace zumira::config {
namespace {

using ::testing::ElementsAre;
using testing::FileMode;
using ::testing::HasSubstr;
using testing::ReadFileOrEmpty;

// Compared byte for byte, so indentation, key order and the lack of a final newline all count.
// There is no "mcp" section and no "active" key, because empty ones are left out.
constexpr const char* kFirstRunFile = R"({
  "models": {},
  "skills": {
    "paths": [
      "~/.zumira/skills",
      "./skills"
    ]
  },
  "updates": {
    "disable_update_check": false,
    "disable_auto_upgrade": false,
    "manifest_url": "",
    "install_url": ""
  }
})";

// EXPECT is used because the ASSERT macros need a function that returns void. On bad text the test
// is marked as failed and goes on with a null value.
base::Json ParseOrDie(const std::string& text) {
  auto j = base::ParseJson(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : base::Json();
}

TEST_F(ConfigTest, FirstRunWritesTemplate) {
  ::testing::internal::CaptureStderr();
  // An empty argument selects the default path. No file exists there yet, so Load has to create
  // both the directory and the file.
  auto cfg = Load("");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), kFirstRunFile);
  // The file may hold API keys, so it is readable by its owner alone, while the directory keeps
  // ordinary permissions.
  EXPECT_EQ(FileMode(ConfigPath()), 0600);
  EXPECT_EQ(FileMode(ConfigDir()), 0755);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(cfg->Models.Profiles.empty());
  EXPECT_THAT(cfg->Skills.Paths, ElementsAre("~/.zumira/skills", "./skills"));
  // The URLs stay blank in memory on this first call, whereas loading an existing file fills them
  // from the current environment profile.
  EXPECT_EQ(cfg->Updates.ManifestURL, "") << "no defaults on first run";
  EXPECT_EQ(cfg->Updates.InstallURL, "");

  // Neither "nested" nor "dir" was created here, so InitTemplate must make the missing parent
  // directories itself.
  std::string other = tmp_.Sub("nested/dir/config.json");
  ASSERT_TRUE(InitTemplate(other));
  EXPECT_EQ(ReadFileOrEmpty(other), kFirstRunFile);
}

// One older layout with the active name and profile names expected after migration. An empty
// active name means that the check of that key in the file is skipped.
struct LegacyCase {
  const char* name;
  const char* file;
  const char* active;
  std::vector<std::string> profiles;
};

TEST_F(ConfigTest, LegacyFormsAreMigratedOnce) {
  // The row without an id still counts as legacy and is rewritten, but nothing can name a profile,
  // so its settings are dropped. The last row has a valid models section and is migrated for
  // "system_hint" alone.
  const LegacyCase cases[] = {
      {"single model", R"({"model":{"base_url":"https://m","api_key":"k","model":"m1"}})", "m1", {"m1"}},
      {"single model without id", R"({"model":{"base_url":"https://m","api_key":"k"}})", "", {}},
      {"default as active",
       R"({"models":{"default":"a","profiles":{"a":{"model":"ma"},"b":{"model":"mb"}}}})",
       "a",
       {"a", "b"}},
      {"system hint",
       R"({"system_hint":"be nice","models":{"active":"x","profiles":{"x":{"model":"mx"}}}})",
       "x",
       {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.file);
    ::testing::internal::CaptureStderr();
    auto cfg = Load("");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cfg) << cfg.error().message();
    EXPECT_EQ(err, "已检测旧版配置格式，已迁移并保存: " + ConfigPath() + "\n");
    EXPECT_EQ(cfg->Models.Active, c.active);
    EXPECT_EQ(cfg->ModelNames(), c.profiles);
    EXPECT_FALSE(legacyModelPopulated(cfg->Model)) << "legacy section is cleared after Load";

    // The text is kept for the second load below, which must leave the file identical to the last
    // byte.
    std::string text = ReadFileOrEmpty(ConfigPath());
    base::Json j = ParseOrDie(text);
    EXPECT_FALSE(j.contains("model")) << text;
    EXPECT_FALSE(j.contains("system_hint")) << text;
    EXPECT_FALSE(j["models"].contains("default")) << text;
    // An empty active name is not written, so the key would be absent for the row without a model
    // id.
    if (*c.active) {
      EXPECT_EQ(j["models"]["active"], c.active);
    }

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(""));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "second load finds nothing to migrate";
    EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), text);
  }
}

TEST_F(ConfigTest, MigrationTestOnTheTextAgreesWithTheFile) {
  // The list includes an array, text that is not JSON, and a key "default_x" that merely begins
  // like the legacy one. The two functions must agree on these as well, whichever answer they
  // give.
  for (const char* text :
       {R"({"model":{"model":"m1"}})", R"({"models":{"default":"a","profiles":{}}})", R"({"system_hint":"x"})",
        R"({"models":{"active":"a","profiles":{"a":{}}}})", "[1]", "not json", R"({"models":{"default_x":1}})"}) {
    // The path variant reads the file, so it has to hold the same text that is passed to the other
    // variant.
    WriteConfig(text);
    Config cfg;
    EXPECT_EQ(NeedsConfigMigrateText(cfg, text), NeedsConfigMigrate(cfg, ConfigPath())) << text;
  }
}

TEST_F(ConfigTest, BuiltinServerEntriesAreDroppedSilently) {
  // Both profiles' order endpoints are built-in whichever profile is current, as is the map service.
  std::string test3 = env::resolveProfiles("test3", nullptr).test3.ZumiraMCPURL;
  // The entry called "mine" does not have a telling name, so its URL must be what marks it as
  // built-in. The stdio entry has a command and no URL, and it must survive.
  std::string file = R"({"models":{},"skills":{"paths":["./skills"]},"mcp":{"servers":[)"
                     R"({"name":"mine","transport":"streamable","url":")" +
                     test3 +
                     R"("},)"
                     R"({"name":"map","url":"https://)" +
                     std::string(env::MapMCPHost()) +
                     R"(/mcp"},)"
                     R"({"name":"user","transport":"stdio","command":"srv","args":["-v"]}]}})";
  WriteConfig(file);
  ::testing::internal::CaptureStderr();
  auto cfg = Load("");
  // The file is rewritten in this case too, but without the notice that migration prints.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(cfg) << cfg.error().message();
  ASSERT_EQ(cfg->MCP.Servers.size(), 1u);
  EXPECT_EQ(cfg->MCP.Servers[0].Name, "user");
  base::Json j = ParseOrDie(ReadFileOrEmpty(ConfigPath()));
  ASSERT_EQ(j["mcp"]["servers"].size(), 1u) << "file rewritten without the built-in entries";
  EXPECT_EQ(j["mcp"]["servers"][0]["name"], "user");
}

TEST_F(ConfigTest, DefaultsApplyOnLoad) {
  // Active name and update URLs are left out so that Load has to supply them, and the skill list
  // has one entry of its own to show that defaults are added to it.
  WriteConfig(R"({"models":{"profiles":{"b":{"model":"mb"},"a":{"model":"ma"}}},"skills":{"paths":["/x"]}})");
  auto cfg = Load("");
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->Models.Active, "a") << "blank active picks the smallest name";
  EXPECT_THAT(cfg->Skills.Paths, ElementsAre("/x", "./skills"));
  EXPECT_EQ(cfg->Updates.ManifestURL, env::Current().ManifestURL);
  EXPECT_EQ(cfg->Updates.InstallURL, env::Current().InstallURL);

  // Load does not replace a name that matches no profile. The mistake surfaces later, when
  // ValidateModel reports it together with the names that do exist.
  WriteConfig(R"({"models":{"active":"ghost","profiles":{"a":{"model":"ma"}}}})");
  cfg = Load("");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Models.Active, "ghost") << "an unknown active name is kept";
  auto st = ValidateModel(&*cfg);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "未找到模型 \"ghost\"，可用: a");
}

TEST_F(ConfigTest, SkillPathDefaults) {
  // An empty list receives both defaults; a list with entries receives just "./skills", and not if
  // an entry already means that directory. "./skills/", the absolute path and "skills/../skills"
  // all count as the same, while "~/skills" lies under home and does not.
  struct Case {
    std::vector<std::string> in, want;
  } cases[] = {
      {{}, {"~/.zumira/skills", "./skills"}},
      {{"/x"}, {"/x", "./skills"}},
      {{"./skills/"}, {"./skills/"}},
      {{"/x", work_ + "/skills"}, {"/x", work_ + "/skills"}},
      {{"~/.zumira/skills", "skills/../skills"}, {"~/.zumira/skills", "skills/../skills"}},
      {{"~/skills"}, {"~/skills", "./skills"}},
  };
  for (const auto& c : cases) {
    Config cfg;
    // The existing spelling is kept: merging compares resolved paths but must not rewrite what the
    // user typed.
    cfg.Skills.Paths = c.in;
    mergeDefaults(cfg);
    EXPECT_EQ(cfg.Skills.Paths, c.want) << ::testing::PrintToString(c.in);
  }
  Config cfg;
  // " rel/./a//b/ " is trimmed, joined to the working directory and cleaned to "rel/a/b" below it.
  // A lone "~" becomes the home directory.
  cfg.Skills.Paths = {"~/.zumira/skills", "./skills", " rel/./a//b/ ", "~"};
  EXPECT_THAT(ExpandSkillPaths(cfg),
              ElementsAre(home_ + "/.zumira/skills", work_ + "/skills", work_ + "/rel/a/b", home_));
}

TEST_F(ConfigTest, InstallURLRewriting) {
  // The last path element decides: install.sh becomes "install" and install.ps1 becomes
  // "window/install". A "cli" directory before it is dropped, while "x" is kept. With a slash at
  // the end the name no longer matches and the URL stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/cli/install.sh", "https://h/install"},
      {"https://h/cli/install.ps1", "https://h/window/install"},
      {"  https://h/x/install.ps1 ", "https://h/x/window/install"},
      {"https://h/install", "https://h/install"},
      {"https://h/cli/install.sh/", "https://h/cli/install.sh/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeLegacyInstallURL(in), want) << in;

  // The skill list already contains the default and no legacy key is present, so nothing else
  // gives Load a reason to rewrite the file.
  WriteConfig(R"({"models":{},"skills":{"paths":["./skills"]},"updates":{"install_url":"https://h/cli/install.ps1",)"
              R"("manifest_url":"https://h/m.json"}})");
  auto cfg = Load("");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Updates.InstallURL, "https://h/window/install");
  EXPECT_EQ(cfg->Updates.ManifestURL, "https://h/m.json");
  EXPECT_THAT(ReadFileOrEmpty(ConfigPath()), HasSubstr("cli/install.ps1")) << "not rewritten by loading alone";
  // The new URL reaches the disk with the next save, because the loaded Config already carries it.
  ASSERT_TRUE(SavePath(ConfigPath(), *cfg));
  EXPECT_EQ(ParseOrDie(ReadFileOrEmpty(ConfigPath()))["updates"]["install_url"], "https://h/window/install");
}

TEST_F(ConfigTest, EncodeWritesFixedOrderAndNulls) {
  Config cfg;
  cfg.Models.Active = "b";
  // Headers and profiles are inserted out of order on purpose. They come out sorted by byte value,
  // so "X-A" and "X-B" precede "x-c", as capitals sort before small letters.
  cfg.Models.Profiles["b"] = {"https://b", "", "", "mb", {{"x-c", "3"}, {"X-B", "2"}, {"X-A", "1"}}};
  cfg.Models.Profiles["a"] = {"", "", "A_KEY", "", {}};
  cfg.Skills.Paths = {"./skills"};
  MCPServerCfg s1;
  s1.Name = "s1";
  s1.Transport = "stdio";
  s1.Command = "node";
  // An empty list that is present differs from one that was not set: s1 must give "args": [] and
  // s2, which leaves it alone, "args": null.
  s1.Args = std::vector<std::string>{};
  s1.Env = StringMap{{"Z", "1"}, {"A", "2"}};
  MCPServerCfg s2;
  s2.Name = "s2";
  s2.Transport = "streamable";
  s2.URL = "https://x.example/mcp";
  // Just s2 has a timeout, and s1 shows that the key is omitted without one, unlike the other
  // server fields.
  s2.Timeout = 30;
  cfg.MCP.Servers = {s1, s2};
  cfg.Updates = {true, false, "m", "i"};

  // Two conventions meet here: empty profile fields are left out, while a server writes empty
  // strings and nulls for its unset fields. Changing either one alters the files users already
  // have.
  const char* want = R"({
  "models": {
    "active": "b",
    "profiles": {
      "a": {
        "api_key_env": "A_KEY"
      },
      "b": {
        "base_url": "https://b",
        "model": "mb",
        "extra_headers": {
          "X-A": "1",
          "X-B": "2",
          "x-c": "3"
        }
      }
    }
  },
  "skills": {
    "paths": [
      "./skills"
    ]
  },
  "mcp": {
    "servers": [
      {
        "name": "s1",
        "transport": "stdio",
        "url": "",
        "command": "node",
        "args": [],
        "env": {
          "A": "2",
          "Z": "1"
        },
        "headers": null,
        "bearer_env": ""
      },
      {
        "name": "s2",
        "transport": "streamable",
        "url": "https://x.example/mcp",
        "command": "",
        "args": null,
        "env": null,
        "headers": null,
        "bearer_env": "",
        "timeout": 30
      }
    ]
  },
  "updates": {
    "disable_update_check": true,
    "disable_auto_upgrade": false,
    "manifest_url": "m",
    "install_url": "i"
  }
})";
  std::string text = EncodeConfig(cfg);
  EXPECT_EQ(text, want);

  auto back = DecodeConfig(text);
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->MCP.Servers.size(), 2u);
  EXPECT_EQ(back->MCP.Servers[0].Args, std::vector<std::string>{}) << "[] stays []";
  EXPECT_FALSE(back->MCP.Servers[1].Args.has_value()) << "null stays absent";
  EXPECT_FALSE(back->MCP.Servers[1].Headers.has_value());
  EXPECT_EQ(back->MCP.Servers[1].Timeout, 30);
  // Encoding the decoded value must give the same text again, so a load followed by a save does
  // not disturb a file in this form.
  EXPECT_EQ(EncodeConfig(*back), text);
}

TEST(ConfigCodec, DecodingMatchesKeysLooselyAndChecksTypes) {
  // Keys match without regard to case, so "Base_URL" fills base_url. Unknown keys are ignored, and
  // a null "ARGS" counts as not set.
  auto cfg = DecodeConfig(R"({"Models":{"Active":"x","PROFILES":{"x":{"Base_URL":"u","model":"m"}}},)"
                          R"("MCP":{"Servers":[{"Name":"s","Timeout":5,"ARGS":null}]},"unknown":1})");
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->Models.Active, "x");
  EXPECT_EQ(cfg->Models.Profiles["x"].BaseURL, "u");
  ASSERT_EQ(cfg->MCP.Servers.size(), 1u);
  EXPECT_EQ(cfg->MCP.Servers[0].Timeout, 5);
  EXPECT_FALSE(cfg->MCP.Servers[0].Args.has_value());

  // Values are not converted: "30" is no number, 1.5 is not cut to 1, and "true" is no boolean. A
  // wrong type deep inside, such as a numeric header value, rejects the whole document, as do a
  // top-level array and truncated JSON.
  const char* bad[] = {
      R"({"mcp":{"servers":[{"timeout":"30"}]}})",
      R"({"mcp":{"servers":[{"timeout":1.5}]}})",
      R"({"mcp":{"servers":[{"args":"a"}]}})",
      R"({"mcp":{"servers":{}}})",
      R"({"models":"a"})",
      R"({"models":{"profiles":{"a":{"extra_headers":{"k":1}}}}})",
      R"({"updates":{"disable_update_check":"true"}})",
      R"({"skills":{"paths":"./skills"}})",
      R"([1,2])",
      R"({"models":)",
  };
  for (const char* text : bad) EXPECT_FALSE(DecodeConfig(text)) << text;
}

TEST_F(ConfigTest, MalformedFileIsReportedAndLeftAlone) {
  // The text stops in the middle of an object. Load must return an error and must not put the
  // first-run template in its place, or the user's settings would be lost.
  const std::string text = R"({"models":{"active":"a", )";
  WriteConfig(text);
  auto cfg = Load("");
  ASSERT_FALSE(cfg);
  EXPECT_FALSE(cfg.error().message().empty());
  EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), text);

  // The path is filled in on failure too, so a caller can say which file was meant.
  auto m = MigrateConfigFile("");
  EXPECT_FALSE(m.status);
  EXPECT_EQ(m.path, ConfigPath());
}

TEST_F(ConfigTest, ResolvePathForms) {
  // Only "~" alone or before a slash means home. The literal "~\\x.json" holds a single backslash,
  // which is an ordinary character here, so it and "~other" are plain names under the working
  // directory. Blank input selects the default path.
  const std::pair<std::string, std::string> cases[] = {
      {"", home_ + "/.zumira/config.json"},
      {"   ", home_ + "/.zumira/config.json"},
      {"~", home_},
      {"~/a/b.json", home_ + "/a/b.json"},
      {"rel/c.json", work_ + "/rel/c.json"},
      {" /abs/./d.json ", "/abs/d.json"},
      {"~\\x.json", work_ + "/~\\x.json"},
      {"~other/x.json", work_ + "/~other/x.json"},
  };
  for (const auto& [flag, want] : cases) {
    auto p = ResolvePath(flag);
    ASSERT_TRUE(p) << flag;
    EXPECT_EQ(*p, want) << flag;
  }
}

TEST_F(ConfigTest, UpdateAndSaveWritesOnlyWhenTheChangeSucceeds) {
  WriteConfig(R"({"models":{"active":"a","profiles":{"a":{"base_url":"u","model":"m","api_key":"k"}}},)"
              R"("skills":{"paths":["./skills"]}})");
  ASSERT_TRUE(Load(""));  // settles defaults into memory only
  const std::string before = ReadFileOrEmpty(ConfigPath());

  // The callback changes the Config before it fails. That change must stay in memory, and its
  // error must reach the caller unaltered.
  auto out = UpdateAndSave("", [](Config& cfg) {
    cfg.Models.Profiles["b"] = {};
    return base::Status(base::Fail("nope"));
  });
  EXPECT_EQ(out.path, ConfigPath());
  ASSERT_FALSE(out.status);
  EXPECT_EQ(out.status.error().message(), "nope");
  EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), before);

  // Removing the only profile also empties the active name, and since both are omitted when empty,
  // "models" is written as an empty object.
  out = UpdateAndSave("", [](Config& cfg) { return RemoveProfile(cfg, "a"); });
  ASSERT_TRUE(out.status);
  base::Json j = ParseOrDie(ReadFileOrEmpty(ConfigPath()));
  EXPECT_EQ(j["models"], base::Json::object());
}

TEST_F(ConfigTest, MigrateConfigFileReportsAndRewrites) {
  // A missing file is an error for this function, whereas Load would create one.
  auto missing = MigrateConfigFile("");
  EXPECT_FALSE(missing.status);
  EXPECT_EQ(missing.path, ConfigPath());
  EXPECT_THAT(missing.status.error().message(), HasSubstr(ConfigPath()));

  WriteConfig(R"({"model":{"model":"m1","base_url":"u"}})");
  auto m = MigrateConfigFile("");
  ASSERT_TRUE(m.status);
  EXPECT_TRUE(m.migrated);
  base::Json j = ParseOrDie(ReadFileOrEmpty(ConfigPath()));
  EXPECT_FALSE(j.contains("model"));
  EXPECT_EQ(j["models"]["active"], "m1");

  // The first run has already converted the file, so the second succeeds and reports that there
  // was nothing to migrate.
  m = MigrateConfigFile("");
  ASSERT_TRUE(m.status);
  EXPECT_FALSE(m.migrated);
}

// Saving into a directory the user cannot write fails with the error and keeps the old file. The
// check runs in a child process that drops root, since root writes anywhere.
TEST_F(ConfigTest, SaveIntoReadOnlyDirectoryKeepsOldFile) {
  const std::string old = "{\"old\": true}";
  WriteConfig(old);
  // The child may run under another user id, which needs search permission on every directory
  // above the file to reach it at all.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(ConfigPath().c_str(), 0644), 0);
  // Without write permission on the directory no file can be created in it, even by its owner.
  ASSERT_EQ(::chmod(ConfigDir().c_str(), 0555), 0);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, because setgid is no longer permitted once the process has given
    // up root. Exit code 3 tells a failed change of user apart from a wrong result of SavePath,
    // which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Config cfg;
    cfg.Models.Profiles["a"] = {"u", "", "", "m", {}};
    // The result travels as an exit code, since a gtest failure recorded in the child would not
    // reach the parent. _exit also keeps the child from running the fixture's clean-up on the
    // shared directory.
    auto st = SavePath(ConfigPath(), cfg);
    ::_exit(!st && !st.error().message().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "SavePath must report the failure";
  // After this check the directory gets its write permission back, so that its contents can be
  // deleted.
  EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), old);
  ::chmod(ConfigDir().c_str(), 0755);
}

}  // namespace
}  // namespace zumira::config
