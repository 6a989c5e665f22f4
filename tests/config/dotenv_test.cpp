/*
 * Exercises the .env store and its loader on real files in a temporary home and working directory.
 * The store tests write, read or clear one key and mostly compare the complete file text, so a
 * change to a neighbouring line shows up. The loading tests put different values in the shell, the
 * configuration directory and the working directory, then read the process environment to see
 * which source won. Variables whose loaded values are checked go through SetEnv or UnsetEnv
 * beforehand, so that the fixture restores them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "config/dotenv.h"
#include "config_fixture.h"

namespace zumira::config {
namespace {

using testing::FileMode;
using ::testing::HasSubstr;
using testing::ReadFileOrEmpty;
using testing::WriteFileOrDie;

class DotEnvTest : public ConfigTest {
 protected:
  std::string EnvPath() const { return DotEnvPath(ConfigDir()); }
};

TEST_F(DotEnvTest, WriteReplacesFirstEntryAndKeepsOtherLines) {
  // SetUp makes only home and work, so this first write has to create both the directory and the
  // file.
  ASSERT_TRUE(WriteDotEnvKey(EnvPath(), "K", "v1"));
  EXPECT_EQ(FileMode(ConfigDir()), 0755) << "directory created";
  EXPECT_EQ(FileMode(EnvPath()), 0600);
  // The key is trimmed before the lookup, so " K " replaces the K line instead of adding a second
  // one.
  ASSERT_TRUE(WriteDotEnvKey(EnvPath(), " K ", "v2"));
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "K=v2\n");

  // A rewrite also normalizes the file: CRLF becomes LF and blank lines are dropped, so seven
  // lines become five. Only the first K entry takes the new value; K=old2 stays.
  WriteFileOrDie(EnvPath(), "# secrets\r\n\r\nK=old1\r\nKEY=other\r\n  \nK=old2\nX = spaced\n");
  ASSERT_TRUE(WriteDotEnvKey(EnvPath(), "K", "new"));
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "# secrets\nK=new\nKEY=other\nK=old2\nX = spaced\n");
  EXPECT_EQ(ReadDotEnvKey(EnvPath(), "KEY").value, "other") << "a longer key is another key";
  // The loader is more lenient than the store here: parseEnvText trims names, so it would accept
  // this same line as X.
  EXPECT_FALSE(HasDotEnvKey(EnvPath(), "X")) << "blank before '=' is invisible to the store";
  EXPECT_FALSE(HasDotEnvKey(EnvPath(), " "));
}

// Configuration kept elsewhere (a dotfiles checkout) and linked into place: saving updates the
// linked file and leaves the links as they are, whether they point by relative or absolute path.
TEST_F(DotEnvTest, SavingFollowsSymbolicLinks) {
  const std::string dotfiles = tmp_.Sub("dotfiles");
  ASSERT_TRUE(platform::MkdirAll(dotfiles, 0755));
  ASSERT_TRUE(platform::MkdirAll(ConfigDir(), 0755));
  WriteFileOrDie(dotfiles + "/config.json", "{}");
  WriteFileOrDie(dotfiles + "/env", "A=1\n");
  ASSERT_EQ(::symlink((dotfiles + "/config.json").c_str(), ConfigPath().c_str()), 0);
  // A relative link is resolved from the directory that holds it, home/.zumira, so ../../ leads to
  // the directory that also contains dotfiles.
  ASSERT_EQ(::symlink("../../dotfiles/env", EnvPath().c_str()), 0);

  ASSERT_TRUE(WriteDotEnvKey(EnvPath(), "K", "v"));
  // The linked configuration starts as an empty object; adding profile p also makes it the active
  // one, which the last check looks for in the dotfiles copy.
  auto saved = UpdateAndSave("", [](Config& cfg) {
    return UpsertProfile(cfg, "p", false, {"https://api.example.test/v1", "key", "", "m", StringMap{}});
  });
  ASSERT_TRUE(saved.status) << saved.status.error().message();

  struct stat st {};
  for (const std::string& link : {ConfigPath(), EnvPath()}) {
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is still a link";
  }
  EXPECT_EQ(ReadFileOrEmpty(dotfiles + "/env"), "A=1\nK=v\n");
  EXPECT_THAT(ReadFileOrEmpty(dotfiles + "/config.json"), HasSubstr("\"active\": \"p\""));
}

TEST_F(DotEnvTest, ValuesAreEscapedAndReadBack) {
  // written is the text expected after "K=". Blanks, tabs, #, =, $ and quote characters cause the
  // value to be wrapped in double quotes, while a lone backslash or Chinese text is written bare.
  struct Case {
    std::string value, written, read;
    bool found;
  } cases[] = {
      {"plain-token_1.2", "plain-token_1.2", "plain-token_1.2", true},
      {"a b", "\"a b\"", "a b", true},
      {"a\"b", "\"a\\\"b\"", "a\\\"b", true},  // the backslash stays on reading
      {"", "\"\"", "", false},
      {"back\\slash", "back\\slash", "back\\slash", true},
      {"x#y", "\"x#y\"", "x#y", true},
      {"k=v", "\"k=v\"", "k=v", true},
      {"$HOME", "\"$HOME\"", "$HOME", true},
      {"it's", "\"it's\"", "it's", true},
      {"tab\there", "\"tab\there\"", "tab\there", true},
      {"  padded  ", "\"  padded  \"", "  padded  ", true},
      {"令牌值", "令牌值", "令牌值", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeEnvValue(c.value), c.written) << c.value;
    // Each round replaces the entry of the round before, so the file holds exactly one line.
    ASSERT_TRUE(WriteDotEnvKey(EnvPath(), "K", c.value));
    EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "K=" + c.written + "\n");
    DotEnvValue got = ReadDotEnvKey(EnvPath(), "K");
    EXPECT_EQ(got.value, c.read) << c.value;
    // The empty value separates the two lookups: for K="" ReadDotEnvKey reports found as false,
    // yet HasDotEnvKey is true because the line exists.
    EXPECT_EQ(got.found, c.found) << c.value;
    EXPECT_TRUE(HasDotEnvKey(EnvPath(), "K"));
  }
  // Quotes are removed only as a matching pair; a value that opens with " and ends with ' keeps
  // both characters.
  WriteFileOrDie(EnvPath(), "S='single quoted'\nM=\"mismatch'\n");
  EXPECT_EQ(ReadDotEnvKey(EnvPath(), "S").value, "single quoted");
  EXPECT_EQ(ReadDotEnvKey(EnvPath(), "M").value, "\"mismatch'");
}

TEST_F(DotEnvTest, RefusesLineBreaksAndBadKeys) {
  WriteFileOrDie(EnvPath(), "K=keep\n");
  // A line break inside a value would end the entry early: the first case would leave a second
  // line defining INJECTED.
  const std::string values[] = {"tok\nINJECTED=1", "tok\r", "\n"};
  for (const auto& v : values) {
    auto st = WriteDotEnvKey(EnvPath(), "K", v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "环境变量值不能包含换行");
  }
  // Each blank sits inside the name, because outer blanks are trimmed rather than refused. U+3000,
  // the ideographic space, shows that whitespace beyond ASCII counts too.
  const std::string keys[] = {"A=B", "A B", "A\tB", "A\nB", "A\u3000B"};
  for (const auto& k : keys) {
    auto st = WriteDotEnvKey(EnvPath(), k, "v");
    ASSERT_FALSE(st) << k;
    EXPECT_THAT(st.error().message(), HasSubstr("不能包含 =、空白或换行"));
    EXPECT_FALSE(ClearDotEnvKey(EnvPath(), k)) << k;
  }
  // Trimming comes before the emptiness check, so a name made of blanks gets the same message as
  // an empty one.
  EXPECT_EQ(WriteDotEnvKey(EnvPath(), "  ", "v").error().message(), "环境变量名为空");
  EXPECT_EQ(ClearDotEnvKey(EnvPath(), "").error().message(), "环境变量名为空");
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "K=keep\n") << "nothing written";
}

TEST_F(DotEnvTest, ClearRemovesEveryEntryAndDeletesAnEmptyFile) {
  WriteFileOrDie(EnvPath(), "K=1\n");
  ASSERT_TRUE(ClearDotEnvKey(EnvPath(), "K"));
  EXPECT_EQ(FileMode(EnvPath()), -1) << "emptied file is deleted";
  ASSERT_TRUE(ClearDotEnvKey(EnvPath(), "K")) << "a missing file is no error";

  // Unlike writing, which changes the first match, clearing drops both K lines. Whole names are
  // compared, so KK stays, and the comment line keeps the file from being deleted.
  WriteFileOrDie(EnvPath(), "# comment\r\nK=1\nK=2\nKK=3\n");
  ASSERT_TRUE(ClearDotEnvKey(EnvPath(), "K"));
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "# comment\nKK=3\n");
}

TEST_F(DotEnvTest, UnreadableFileIsAnError) {
  ASSERT_TRUE(platform::MkdirAll(EnvPath(), 0755));  // a directory where the file should be
  // Writing and clearing must tell an unreadable path from a missing one, which they accept. The
  // two lookups have no error to return and simply report the key as absent.
  EXPECT_FALSE(WriteDotEnvKey(EnvPath(), "K", "v"));
  EXPECT_FALSE(ClearDotEnvKey(EnvPath(), "K"));
  EXPECT_FALSE(ReadDotEnvKey(EnvPath(), "K").found);
  EXPECT_FALSE(HasDotEnvKey(EnvPath(), "K"));
}

TEST_F(DotEnvTest, PlaceholderAndModelKey) {
  EXPECT_EQ(EnsureDotEnvKeyPlaceholder(ConfigDir(), " ").error().message(), "环境变量名为空");
  auto p = EnsureDotEnvKeyPlaceholder(ConfigDir(), " MY_KEY ");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, EnvPath());
  // The placeholder is an entry with an empty value, which gives the user a line to fill in.
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "MY_KEY=\"\"\n");

  // WriteModelAPIKeyToDotEnv also sets the variable in this process, so it is tracked here before
  // the call.
  UnsetEnv("MY_KEY");
  EXPECT_EQ(WriteModelAPIKeyToDotEnv(ConfigDir(), "", "k").error().message(), "环境变量名为空");
  EXPECT_EQ(WriteModelAPIKeyToDotEnv(ConfigDir(), "MY_KEY", "  ").error().message(), "API Key 不能为空");
  // Name and key are both trimmed, and the trimmed key replaces the placeholder as well as
  // reaching the environment.
  ASSERT_TRUE(WriteModelAPIKeyToDotEnv(ConfigDir(), " MY_KEY ", " sk-123 "));
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "MY_KEY=sk-123\n");
  EXPECT_EQ(base::Getenv("MY_KEY"), "sk-123");

  ASSERT_TRUE(EnsureDotEnvKeyPlaceholder(ConfigDir(), "MY_KEY"));
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), "MY_KEY=sk-123\n") << "an existing entry is kept";
}

TEST(DotEnvText, LenientLoaderParsing) {
  // A line counts only with a name before its first '=', so "=novalue" and "noequals" vanish, and
  // later '=' signs belong to the value (F gives a=b). D keeps its lone quote because one
  // character cannot be a pair. The last line needs no newline.
  auto parsed = parseEnvText(
      "  A = 1  \r\n"
      "# comment=x\n"
      "   # indented comment=x\n"
      "=novalue\n"
      "noequals\n"
      "B=\"two words\"\n"
      "C='x'\n"
      "D=\"\n"
      "E=\n"
      "F=a=b\n"
      "G = \"\"");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& a : parsed) got.emplace_back(a.name, a.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"A", "1"}, {"B", "two words"}, {"C", "x"}, {"D", "\""}, {"E", ""}, {"F", "a=b"}, {"G", ""}}));
}

TEST_F(DotEnvTest, LoaderFillsOnlyUnsetVariables) {
  SetEnv("ZT_SET", "shell");
  UnsetEnv("ZT_EMPTY");
  UnsetEnv("ZT_NEW");
  SetEnv("ZT_BLANK", "");
  UnsetEnv("ZT_FIRST");
  // A variable that is unset or empty may be filled, so ZT_BLANK becomes "filled" while ZT_SET
  // keeps "shell". The same rule makes the first of two entries win: once ZT_FIRST is "one", the
  // second line finds it set.
  loadEnvText("ZT_SET=file\nZT_EMPTY=\"\"\nZT_NEW = spaced \nZT_BLANK=filled\nZT_FIRST=one\nZT_FIRST=two\n");
  EXPECT_EQ(base::Getenv("ZT_SET"), "shell");
  // LookupEnv is needed here because it tells a variable set to the empty string from one that is
  // unset.
  EXPECT_EQ(base::LookupEnv("ZT_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(base::Getenv("ZT_NEW"), "spaced");
  EXPECT_EQ(base::Getenv("ZT_BLANK"), "filled");
  EXPECT_EQ(base::Getenv("ZT_FIRST"), "one");
}

// The configuration directory's file sets anything; the working directory's files (anybody's: a
// cloned repository) only the variables the configuration reads, the order token excepted.
TEST_F(DotEnvTest, LoadUsesConfigDirThenOnlyConfiguredNamesFromWorkingDirFiles) {
  const char* names[] = {"ZT_A",    "ZT_KEY",  "ZT_BEARER",    "ZT_HDR",
                         "ZT_FREE", "BROWSER", "NODE_OPTIONS", "SSLKEYLOGFILE"};
  for (const char* name : names) UnsetEnv(name);
  // Three places in the configuration name variables: api_key_env, bearer_env and a header value
  // starting with env:. The blanks around ZT_KEY and env:ZT_HDR check that the names are trimmed
  // before they are compared.
  WriteConfig(R"({"models":{"active":"p","profiles":{"p":{"base_url":"http://127.0.0.1:1","api_key_env":" ZT_KEY ",)"
              R"("model":"m"}}},"mcp":{"servers":[{"name":"s","url":"http://127.0.0.1:1/mcp","bearer_env":"ZT_BEARER",)"
              R"("headers":{"X-Token":" env:ZT_HDR "}}]}})");
  ASSERT_TRUE(platform::MkdirAll(work_ + "/.zumira", 0755));
  WriteFileOrDie(EnvPath(), "ZT_A=config\nZT_FREE=config\n");
  WriteFileOrDie(work_ + "/.env",
                 "ZT_A=cwd\nZT_KEY=cwd\nBROWSER=./pwn.sh\nNODE_OPTIONS=--require ./evil.js\nSSLKEYLOGFILE=/tmp/k\n");
  WriteFileOrDie(work_ + "/.zumira/.env", "ZT_KEY=cwd-zumira\nZT_BEARER=cwd-zumira\nZT_HDR=h\nBROWSER=./pwn.sh\n");
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(base::Getenv("ZT_A"), "config");
  EXPECT_EQ(base::Getenv("ZT_FREE"), "config");
  // Both working directory files offer ZT_KEY, and .env is applied before .zumira/.env, so its
  // value stays. ZT_BEARER and ZT_HDR appear only in the second file and come from there.
  EXPECT_EQ(base::Getenv("ZT_KEY"), "cwd");
  EXPECT_EQ(base::Getenv("ZT_BEARER"), "cwd-zumira");
  EXPECT_EQ(base::Getenv("ZT_HDR"), "h");
  for (const char* name : {"BROWSER", "NODE_OPTIONS", "SSLKEYLOGFILE"}) {
    EXPECT_FALSE(base::LookupEnv(name).has_value()) << name;
  }

  // The order service's token never comes from there: it would order in someone else's account.
  UnsetEnv("ZUMIRA_MCP_ORDER_TOKEN");
  // The rule must hold both with a configuration file and, in the second round, after it has been
  // removed.
  for (bool with_config : {true, false}) {
    if (!with_config) {
      ASSERT_TRUE(platform::RemoveFile(ConfigPath()));
    }
    WriteFileOrDie(work_ + "/.env", "ZUMIRA_MCP_ORDER_TOKEN=cwd-token\nBROWSER=./pwn.sh\n");
    WriteFileOrDie(work_ + "/.zumira/.env", "ZUMIRA_MCP_ORDER_TOKEN=cwd-zumira-token\n");
    ASSERT_TRUE(Load(""));
    EXPECT_FALSE(base::LookupEnv("ZUMIRA_MCP_ORDER_TOKEN").has_value()) << with_config;
    EXPECT_FALSE(base::LookupEnv("BROWSER").has_value());
  }
}

// A .env that is not a plain file of sane size is skipped as unreadable, without hanging.
TEST_F(DotEnvTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  UnsetEnv("ZT_LINKED");
  UnsetEnv("ZT_BIG");
  ASSERT_TRUE(platform::MkdirAll(work_ + "/.zumira", 0755));
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never reaches
  // an end, so a loader that simply opened and read either one would not return.
  ASSERT_EQ(::mkfifo((work_ + "/.env").c_str(), 0600), 0);
  ::symlink("/dev/zero", (work_ + "/.zumira/.env").c_str());
  WriteFileOrDie(home_ + "/linked.env", "ZT_LINKED=yes\n");
  ASSERT_TRUE(platform::MkdirAll(ConfigDir(), 0755));
  ::symlink((home_ + "/linked.env").c_str(), EnvPath().c_str());  // the user's own link is followed
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(base::Getenv("ZT_LINKED"), "yes");
  EXPECT_TRUE(ReadDotEnvKey(EnvPath(), "ZT_LINKED").found);

  // One entry of 9 bytes plus 1,048,576 filler bytes. The entry at the top is valid, yet it must
  // not be loaded, since the file is refused as a whole.
  std::string big = "ZT_BIG=1\n" + std::string(1 << 20, '#');
  // Removes the link first, so that the new file is a regular one and its size is the only reason
  // to refuse it.
  ASSERT_TRUE(platform::RemoveFile(EnvPath()));
  WriteFileOrDie(EnvPath(), big);
  ASSERT_TRUE(Load(""));
  EXPECT_FALSE(base::LookupEnv("ZT_BIG").has_value());
  EXPECT_FALSE(ReadDotEnvKey(EnvPath(), "ZT_BIG").found);
  EXPECT_FALSE(WriteDotEnvKey(EnvPath(), "ZT_OTHER", "v")) << "an unreadable store is never overwritten";
  EXPECT_EQ(ReadFileOrEmpty(EnvPath()), big);
}

TEST_F(DotEnvTest, OrderTokenFollowsConfigDirFile) {
  SetEnv("ZUMIRA_MCP_ORDER_TOKEN", "from-shell");
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(base::Getenv("ZUMIRA_MCP_ORDER_TOKEN"), "from-shell") << "no line: the shell's value stays";

  WriteFileOrDie(work_ + "/.env", "ZUMIRA_MCP_ORDER_TOKEN=from-cwd\n");
  // For this variable the configuration directory's file overrides a value already set, unlike the
  // fill-if-unset rule for others. The working directory's entry is still ignored.
  WriteFileOrDie(EnvPath(), "ZUMIRA_MCP_ORDER_TOKEN=\"from file\"\n");
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(base::Getenv("ZUMIRA_MCP_ORDER_TOKEN"), "from file");

  EXPECT_EQ(ZumiraOrderBearerEnv(nullptr), "ZUMIRA_MCP_ORDER_TOKEN");
  Config cfg;
  // Unsetting clears both the process variable and the stored line. That line was the only one, so
  // the file goes too.
  ASSERT_TRUE(UnsetZumiraBearerEnv(&cfg, ConfigDir()));
  EXPECT_FALSE(base::LookupEnv("ZUMIRA_MCP_ORDER_TOKEN").has_value());
  EXPECT_EQ(FileMode(EnvPath()), -1);

  SetEnv("ZUMIRA_MCP_ORDER_TOKEN", "kept");
  // With the file gone there is no line to apply, so a reload leaves the current value alone, for
  // a null configuration as for an empty one.
  ReloadZumiraBearerEnv(nullptr, ConfigDir());
  ReloadZumiraBearerEnv(&cfg, ConfigDir());
  EXPECT_EQ(base::Getenv("ZUMIRA_MCP_ORDER_TOKEN"), "kept");
}

}  // namespace
}  // namespace zumira::config
