// zumira install: the copies, the install record, refusal without --force and the PATH line in
// the shell start-up files, which a shell must read back as exactly the bin directory.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"
#include "version/version.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// PATH for the runs that set no other. It does not name the install directory, so an install has
// to add it, and ShellPath is expected to return that directory followed by exactly this text.
const char* kPlainPath = "/usr/local/bin:/usr/bin:/bin";

// Counts occurrences that do not overlap, since the search resumes after the end of the last hit.
// The needle must not be empty: the position would then never advance and the loop would not end.
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Google Test builds a new fixture for each test, so each starts with its own Home. Tests install
// through Run, then compare the files left under that home with binary and ver, and read the PATH
// line back through Profile (its text) and ShellPath (its effect).
class Install : public ::testing::Test {
 protected:
  testing::RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace leaves a PATH given by the caller in place.
    env.emplace("PATH", kPlainPath);
    return home.Run(args, env);
  }
  // PATH as sh sees it after reading ~/.profile (twice, as nested shells do).
  std::string ShellPath() {
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.env = {{"PATH", kPlainPath}};
    // The double quotes around $PATH keep blanks and globs in a directory name unexpanded, and
    // printf %s adds no line break, so the output can be compared with the expected PATH byte for
    // byte.
    auto r = testing::Run("/bin/sh", {"-c", ". \"$HOME/.profile\"; . \"$HOME/.profile\"; printf %s \"$PATH\""}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::string Profile() { return testing::ReadFileOrEmpty(home.dir.Sub(".profile")); }

  Home home;
  std::string ver = version::VersionText();
  std::string binary = testing::ReadFileOrEmpty(ZUMIRA_BINARY);
};

TEST_F(Install, InstallRefuseThenForce) {
  std::string bin = home.dir.Sub(".local/share/.zumira/bin");
  std::string entry = bin + "/zumira", versioned = bin + "/" + ver + "/zumira";
  auto r = Run({"install"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已将 " + bin + " 加入用户 PATH（请重新打开终端）\n已安装 zumira " + ver +
                       "\n  版本目录: " + versioned + "\n  命令入口: " + entry + "\n");
  // Guards the comparisons below: with an empty binary, an entry that reads as empty would count
  // as a correct copy.
  ASSERT_FALSE(binary.empty());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole executables.
  EXPECT_TRUE(testing::ReadFileOrEmpty(entry) == binary);
  EXPECT_TRUE(testing::ReadFileOrEmpty(versioned) == binary);
  EXPECT_EQ(testing::FileMode(entry), 0755);
  EXPECT_EQ(testing::FileMode(versioned), 0755);
  EXPECT_EQ(testing::ReadFileOrEmpty(home.dir.Sub(".zumira/install.json")),
            "{\"version\":\"" + ver + "\",\"path\":\"" + entry + "\"}\n");
  EXPECT_EQ(testing::FileMode(home.dir.Sub(".zumira/install.json")), 0600);
  EXPECT_EQ(Count(Profile(), "# added by zumira install"), 1u);
  // The directory stands in front once although the profile was read twice, so the added line must
  // check PATH before it extends it.
  EXPECT_EQ(ShellPath(), bin + ":" + kPlainPath);

  // The installed command runs.
  testing::RunOptions opts;
  opts.home = home.dir.path();
  auto installed = testing::Run(entry, {"version"}, opts);
  EXPECT_EQ(installed.out, "zumira " + ver + "\n");

  // Refused without --force, and nothing changes.
  testing::WriteFileOrDie(entry, "old entry");
  std::string profile = Profile();
  r = Run({"install"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 tests for a prefix: the message must open with this line, and more text
  // may follow.
  EXPECT_EQ(r.err.rfind("Error: " + entry + " 已存在，使用 --force 覆盖\n", 0), 0u) << r.err;
  EXPECT_EQ(testing::ReadFileOrEmpty(entry), "old entry");
  EXPECT_EQ(Profile(), profile);

  // --force replaces both copies; the PATH line is recognised and not added again.
  testing::WriteFileOrDie(versioned, "old copy");
  r = Run({"install", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The message comes again although the profile stays as it was, because this run's own PATH
  // still lacks the directory.
  EXPECT_THAT(r.out, HasSubstr("已将 " + bin + " 加入用户 PATH（请重新打开终端）\n"));
  EXPECT_TRUE(testing::ReadFileOrEmpty(entry) == binary);
  EXPECT_TRUE(testing::ReadFileOrEmpty(versioned) == binary);
  EXPECT_EQ(Profile(), profile);

  // The installed entry can reinstall over itself.
  opts.env = {{"PATH", kPlainPath}};
  // The program running here is the file being replaced. Linux refuses to open a running
  // executable for writing (ETXTBSY), so writing into the entry in place would fail.
  r = testing::Run(entry, {"install", "--force"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(testing::ReadFileOrEmpty(entry) == binary);
}

TEST_F(Install, BaseDirectoryFromTheEnvironment) {
  // The cases share one home and run in order. LOCALAPPDATA goes before XDG_DATA_HOME; an empty,
  // blank or relative value is passed over, and with both passed over the base is .local/share
  // under HOME.
  struct Case {
    std::map<std::string, std::string> env;
    std::string base;  // relative to HOME
  } cases[] = {
      {{{"LOCALAPPDATA", home.dir.Sub("lad")}, {"XDG_DATA_HOME", home.dir.Sub("xdg")}}, "lad"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", home.dir.Sub("xdg")}}, "xdg"},
      {{{"LOCALAPPDATA", "  "}, {"XDG_DATA_HOME", "relative/xdg"}}, ".local/share"},
      // A relative value is ignored the same way for both.
      {{{"LOCALAPPDATA", "relative/lad"}, {"XDG_DATA_HOME", home.dir.Sub("xdg")}}, "xdg"},
  };
  for (const auto& c : cases) {
    // The last case installs into xdg a second time, where the entry already exists, so it needs
    // --force.
    auto r = Run({"install", "--force"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string entry = home.dir.Sub(c.base + "/.zumira/bin/zumira");
    EXPECT_THAT(r.out, HasSubstr("  命令入口: " + entry + "\n")) << c.base;
    EXPECT_TRUE(std::filesystem::exists(entry)) << c.base;
    EXPECT_THAT(testing::ReadFileOrEmpty(home.dir.Sub(".zumira/install.json")),
                HasSubstr("\"path\":\"" + entry + "\""));
  }
  // Both relative values begin with "relative", so this one check covers them if they were
  // resolved against the home directory.
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub("relative")));
  // Three directories, three lines; each once.
  EXPECT_EQ(Count(Profile(), "# added by zumira install"), 3u);
}

TEST_F(Install, DirectoryAlreadyOnPathChangesNoStartUpFile) {
  std::string bin = home.dir.Sub(".local/share/.zumira/bin");
  // The trailing slash makes the PATH entry differ from bin as text, yet it has to count as the
  // same directory.
  auto r = home.Run({"install"}, {{"PATH", std::string(kPlainPath) + ":" + bin + "/"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("PATH")));
  EXPECT_THAT(r.out, HasSubstr("已安装 zumira "));
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub(".profile")));
}

TEST_F(Install, ExistingShellFilesGetTheLineOnceAndLinksStayLinks) {
  testing::WriteFileOrDie(home.dir.Sub("dotfiles/bashrc"), "alias ll='ls -l'");  // no final line break
  // The start-up file is a link into another directory. Renaming a new file over .bashrc would
  // replace the link and leave the target without the line, so the content is read from the target
  // below.
  std::filesystem::create_symlink(home.dir.Sub("dotfiles/bashrc"), home.dir.Sub(".bashrc"));
  ASSERT_EQ(Run({"install"}).exit_code, 0);
  ASSERT_EQ(Run({"install", "--force"}).exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(home.dir.Sub(".bashrc")));
  std::string bashrc = testing::ReadFileOrEmpty(home.dir.Sub("dotfiles/bashrc"));
  // The old text has no final line break, so the install must add one first; otherwise the alias
  // and the word case would run together on one line.
  EXPECT_EQ(bashrc.rfind("alias ll='ls -l'\ncase ", 0), 0u) << bashrc;
  EXPECT_EQ(Count(bashrc, "# added by zumira install"), 1u);
  EXPECT_EQ(Count(Profile(), "# added by zumira install"), 1u);
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub(".zshrc")));
}

TEST_F(Install, HostileDirectoryNamesAreQuotedOrRefused) {
  // Quotes, command substitution and globs stay literal when the shell reads the line.
  std::string base = home.dir.Sub("it's $(touch pwned1) `touch pwned2` \"q\" ;touch pwned3; *");
  auto r = Run({"install"}, {{"LOCALAPPDATA", base}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string bin = base + "/.zumira/bin";
  // The shell has to read the profile before the loop below means anything: an unquoted touch
  // would run at that moment, not during the install.
  EXPECT_EQ(ShellPath(), bin + ":" + kPlainPath);
  for (const char* f : {"pwned1", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(home.dir.Sub(f))) << f;
  }

  // A colon would put another directory on PATH, a line break would end the line: refused.
  for (std::string bad : {home.dir.Sub("a:/tmp"), home.dir.Sub("a\ntouch pwned4")}) {
    std::string before = Profile();
    r = Run({"install", "--force"}, {{"LOCALAPPDATA", bad}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Error: 写入 PATH 失败: 目录名含有冒号、换行或控制字符，无法加入 PATH: ", 0), 0u) << r.err;
    // The profile still holds the line from the successful install above, and a refused run must
    // not alter it.
    EXPECT_EQ(Profile(), before);
  }
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub("pwned4")));
}

TEST_F(Install, ReadOnlyProfileIsRefusedAndLeftAlone) {
  testing::WriteFileOrDie(home.dir.Sub(".profile"), "# mine\n");
  ::chmod(home.dir.Sub(".profile").c_str(), 0400);
  auto r = Run({"install"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("拒绝写入 " + home.dir.Sub(".profile") + "："));
  EXPECT_EQ(Profile(), "# mine\n");
  // Mode 0400 alone would not stop a replacement by rename, which needs write permission on the
  // directory and not on the file. Content and mode are therefore both checked.
  EXPECT_EQ(testing::FileMode(home.dir.Sub(".profile")), 0400);
}

}  // namespace
}  // namespace zumira::e2e
