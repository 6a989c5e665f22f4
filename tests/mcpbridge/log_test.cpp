// The call log: line format, what a call writes, file modes, and a log that cannot be opened.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "base/environ.h"
#include "base/strings.h"
#include "mcpbridge/log.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"
#include "testing/support.h"

namespace zumira::mcpbridge {
namespace {

using ::testing::HasSubstr;

// The log lines that mention a tool, in order (a body of several lines stays with its line).
std::vector<std::string> LinesFor(const std::string& tool) {
  std::vector<std::string> out;
  std::string text = testenv::LogText();
  // A timestamp, with Z or an offset, and the tag mark the start of an entry. Any other line
  // belongs to the body of the entry before it.
  std::regex start(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) \[mcp\] )");
  std::string current;
  auto pieces = base::Split(text, "\n");
  // Split leaves an empty piece after the final line feed, which would add a line feed to the last
  // entry. The body "line one\nline two\n" keeps its own ending, as the log adds another line feed
  // after it.
  if (!pieces.empty()) pieces.pop_back();  // after the last line feed
  for (auto& line : pieces) {
    if (std::regex_search(line, start)) {
      // An entry is complete only when the next one starts. The blanks around the name keep
      // "logtool1" from matching "logtool10".
      if (current.find(" tool=" + tool + " ") != std::string::npos) out.push_back(current);
      current = line;
    } else {
      current += "\n" + line;
    }
  }
  // The last entry has no successor to push it out.
  if (current.find(" tool=" + tool + " ") != std::string::npos) out.push_back(current);
  return out;
}

mode_t CurrentUmask() {
  // The mask can be read only by setting it, so it is 0 for a moment for the whole process; no
  // other thread should create files meanwhile.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// 7 is the length of " [mcp] " with both blanks, so the result starts at "call" or "result".
std::string AfterTag(const std::string& line) { return line.substr(line.find(" [mcp] ") + 7); }

// The sign in a POSIX TZ value is reversed: "CST-8" lies east of UTC, so 12:30:45 becomes
// 20:30:45+08:00, and "NST3:30" lies west, giving 09:00:45-03:30.
TEST(CallLog, TimeInRFC3339) {
  std::string old_tz = base::Getenv("TZ");
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {{"UTC0", "2024-03-01T12:30:45Z"},
               {"CST-8", "2024-03-01T20:30:45+08:00"},
               {"NST3:30", "2024-03-01T09:00:45-03:30"}};
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(rfc3339Local(1709296245), c.want) << c.tz;
  }
  // An empty old value is treated as unset; tzset must follow, or the C library would keep the
  // zone of the last row.
  if (old_tz.empty())
    ::unsetenv("TZ");
  else
    ::setenv("TZ", old_tz.c_str(), 1);
  ::tzset();
}

// The server name is trimmed and a blank one becomes "mcp", but the tool name is written as given.
// Arguments that are empty or null are logged as {}, and an error takes the place of the text.
TEST(CallLog, LinesOfACall) {
  logMCPCallBefore("  ", "logtool1", " null ");
  logMCPCallAfter("", "logtool1", "line one\nline two\n", std::nullopt);
  logMCPCallBefore(" 岚栖 ", "logtool2", "");
  logMCPCallAfter("岚栖", "logtool2", "ignored text", base::Error("boom\nsecond"));
  logMCPCallBefore("s", " logtool3 ", R"( {"a": 1} )");

  EXPECT_THAT(
      LinesFor("logtool1"),
      ::testing::ElementsAre(::testing::EndsWith("[mcp] call server=mcp tool=logtool1 args={}"),
                             ::testing::EndsWith("[mcp] result server=mcp tool=logtool1 body=line one\nline two\n")));
  auto two = LinesFor("logtool2");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(AfterTag(two[0]), "call server=岚栖 tool=logtool2 args={}");
  EXPECT_EQ(AfterTag(two[1]), "result server=岚栖 tool=logtool2 error=boom\nsecond");
  std::string log = testenv::LogText();
  // Searched in the whole log, because LinesFor does not find a name with a blank in front. The
  // arguments lose their outer blanks but keep the inner one.
  EXPECT_THAT(log, HasSubstr("call server=s tool= logtool3  args={\"a\": 1}\n"));

  std::string path = testenv::Home() + "/.zumira/logs/mcp.log";
  // The mask takes bits away from the requested modes: with 077 the directory would end up as
  // 0700, and the file stays 0600. The expected values are therefore computed from it.
  EXPECT_EQ(zumira::testing::FileMode(path), static_cast<int>(0600 & ~CurrentUmask()));
  EXPECT_EQ(zumira::testing::FileMode(testenv::Home() + "/.zumira/logs"), static_cast<int>(0755 & ~CurrentUmask()));
}

// Each call must leave exactly two entries, one before and one after, also when the tool reports
// an error or the server answers with an error reply.
TEST(CallLog, ASessionLogsEveryCall) {
  auto sess = OpenToolSession(base::Context::Background(), testenv::StdioFake("ok"));
  ASSERT_TRUE(sess) << sess.error().message();
  (void)sess->CallTool(base::Context::Background(), "boom", "null");
  (void)sess->CallTool(base::Context::Background(), "two_texts", "{}");
  (void)sess->CallTool(base::Context::Background(), "rpc_error", "{\"k\":1}");
  auto boom = LinesFor("boom");
  ASSERT_EQ(boom.size(), 2u);
  EXPECT_EQ(AfterTag(boom[0]), "call server=fake-stdio tool=boom args={}");
  EXPECT_EQ(AfterTag(boom[1]), "result server=fake-stdio tool=boom error=boom");
  auto two = LinesFor("two_texts");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(AfterTag(two[1]), "result server=fake-stdio tool=two_texts body=ab");
  auto rpc = LinesFor("rpc_error");
  ASSERT_EQ(rpc.size(), 2u);
  EXPECT_EQ(AfterTag(rpc[0]), "call server=fake-stdio tool=rpc_error args={\"k\":1}");
  EXPECT_EQ(AfterTag(rpc[1]), "result server=fake-stdio tool=rpc_error error=x");
}

// In a fresh process whose ~/.zumira cannot take the log: calls work and nothing is written.
TEST(CallLogDeathTest, UnwritableHomeDirectory) {
  // This style runs the test binary anew instead of only forking, so a log opened by an earlier
  // test is not already open in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs this test again from the top, so the directory is chosen once and
  // handed down through the environment.
  static zumira::testing::TempDir* own = nullptr;
  std::string home = base::Getenv("ZUMIRA_TEST_UNWRITABLE_HOME");
  // Empty only in the parent. The child inherits the variable, skips the setup and uses the same
  // directory.
  if (home.empty()) {
    own = new zumira::testing::TempDir();
    home = own->path();
    ::mkdir((home + "/.zumira").c_str(), 0755);
    // A file where the logs directory belongs stops even a privileged user; the mode stops others.
    zumira::testing::WriteFileOrDie(home + "/.zumira/logs", "");
    ::chmod((home + "/.zumira").c_str(), 0555);
    ::setenv("ZUMIRA_TEST_UNWRITABLE_HOME", home.c_str(), 1);
  }
  // HOME is changed only within the child. Exit code 0 needs both: the call returned "ab", and
  // mcpLogWriter gave a negative value, meaning there is no log to write to.
  EXPECT_EXIT(
      {
        ::setenv("HOME", home.c_str(), 1);
        auto sess = OpenToolSession(base::Context::Background(), testenv::StdioFake("ok"));
        bool ok = sess && sess->CallTool(base::Context::Background(), "two_texts", "{}").Text == "ab";
        std::exit(ok && mcpLogWriter() < 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("ZUMIRA_TEST_UNWRITABLE_HOME");
  // The mode is -1 when there is no such file. Together with the next check, this shows that the
  // file blocking the directory was neither replaced nor written to.
  EXPECT_EQ(zumira::testing::FileMode(home + "/.zumira/logs/mcp.log"), -1);
  EXPECT_EQ(zumira::testing::ReadFileOrEmpty(home + "/.zumira/logs"), "");
  // Null if the variable had been set from outside, in which case delete does nothing.
  delete own;
}

}  // namespace
}  // namespace zumira::mcpbridge
