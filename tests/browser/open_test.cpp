// Opening a URL: the commands BROWSER lists (else xdg-open on the search path) get the URL as an
// argument without a shell, the first that starts wins, Open returns before the program ends, the
// child is reaped and sees no key or token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/environ.h"
#include "base/strings.h"
#include "browser/open.h"
#include "testing/support.h"

namespace zumira::browser {
namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // name_ is declared ahead of old_ and so is initialised first; old_ can then look up name_,
  // because the name parameter has already been moved from. Swapping the two members would look up
  // a string that does not exist yet.
  explicit EnvGuard(std::string name) : name_(std::move(name)), old_(base::LookupEnv(name_)) {}
  ~EnvGuard() {
    // A variable that was unset goes back to unset, not to an empty string. The optional keeps the
    // two apart: nullopt means there was nothing to restore.
    if (old_) {
      (void)base::Setenv(name_, *old_);
    } else {
      (void)base::Unsetenv(name_);
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class Open : public ::testing::Test {
 protected:
  // A stand-in browser: waits a little, then records its argument count, first argument and pid.
  std::string WriteHandler(const std::string& name) {
    std::string path = dir.Sub(name);
    // The script writes to a .tmp file and renames it at the end, so WaitForRecord, which polls
    // only for existence, cannot read a half-written record. The one-second sleep leaves time to
    // check that Open returned before the handler finished.
    testing::WriteFileOrDie(path, "#!/bin/sh\nsleep 1\nprintf '%s\\n' \"$#\" \"$1\" \"$$\" > \"" + Record() +
                                      ".tmp\"\nmv \"" + Record() + ".tmp\" \"" + Record() + "\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Record() const { return dir.Sub("record"); }
  // The recorded lines, once the handler has written them (bounded wait).
  std::vector<std::string> WaitForRecord() {
    // Gives up after 200 polls of 25 ms, about five seconds. The text is then empty, no lines come
    // back, and the size check in the calling test fails.
    for (int i = 0; i < 200 && !std::filesystem::exists(Record()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::string text = testing::ReadFileOrEmpty(Record());
    std::vector<std::string> lines = base::Split(text, "\n");
    // The text ends in a line break, which leaves an empty last piece after the split. Dropping it
    // makes three printed values count as three lines.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // Members are destroyed in reverse order, so PATH and BROWSER are restored before the directory
  // they may point into goes away.
  testing::TempDir dir;
  EnvGuard browser_guard{"BROWSER"};
  EnvGuard path_guard{"PATH"};
};

TEST_F(Open, BrowserGetsTheURLAsItsOnlyArgumentAndIsReaped) {
  // The blanks around the path must be dropped and must not turn into empty arguments, which the
  // recorded argument count would show.
  ASSERT_TRUE(base::Setenv("BROWSER", "  " + WriteHandler("browser") + "  "));
  // The URL is full of shell syntax: a substitution, a semicolon, backticks, a pipe and spaces. A
  // shell would create the pwned files or split the text, and a split would change the argument
  // count from 1.
  const std::string url =
      "http://127.0.0.1:1/cli?a=1&b=$(touch " + dir.Sub("pwned") + ");touch " + dir.Sub("pwned2") + " `id` x|y";
  auto st = browser::Open(url);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_FALSE(std::filesystem::exists(Record())) << "returns without waiting for the handler";

  auto lines = WaitForRecord();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], url);
  EXPECT_FALSE(std::filesystem::exists(dir.Sub("pwned")));
  EXPECT_FALSE(std::filesystem::exists(dir.Sub("pwned2")));

  // No zombie stays behind once the handler has exited.
  std::string proc = "/proc/" + lines[2];
  // An exited child keeps its /proc entry until its parent waits for it, so the entry going away
  // shows that the child was reaped.
  for (int i = 0; i < 200 && std::filesystem::exists(proc); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_FALSE(std::filesystem::exists(proc)) << testing::ReadFileOrEmpty(proc + "/stat");
}

TEST_F(Open, WithoutBrowserXdgOpenFromThePathIsUsed) {
  std::string bin = dir.Sub("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::rename(WriteHandler("xdg-open"), bin + "/xdg-open");
  ASSERT_TRUE(base::Setenv("PATH", bin + ":" + base::Getenv("PATH")));
  ASSERT_TRUE(base::Setenv("BROWSER", " \t"));
  ASSERT_TRUE(browser::Open("https://login.example/cli"));
  auto lines = WaitForRecord();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "https://login.example/cli");
}

TEST_F(Open, AProgramThatCannotStartIsTheOnlyFailure) {
  struct Case {
    std::string browser;
    std::string text;
  } cases[] = {
      {dir.Sub("missing"), "无法打开浏览器：未找到 " + dir.Sub("missing")},
      {"zumira-no-such-browser", "无法打开浏览器：未找到 zumira-no-such-browser"},
      {"", "无法打开浏览器：未找到 xdg-open"},
      {dir.path(), "无法打开浏览器：无法启动 " + dir.path() + "（fork/exec " + dir.path() + ": Permission denied）"},
  };
  // PATH holds just an empty directory, so the case with an empty BROWSER fails even on a machine
  // that has xdg-open. The directory given as a browser in the last case does exist but cannot be
  // executed, hence the different message.
  std::string no_xdg_open = dir.Sub("empty-bin");
  std::filesystem::create_directories(no_xdg_open);
  ASSERT_TRUE(base::Setenv("PATH", no_xdg_open));
  for (const auto& c : cases) {
    ASSERT_TRUE(base::Setenv("BROWSER", c.browser));
    auto st = browser::Open("http://127.0.0.1:1/");
    ASSERT_FALSE(st) << c.browser;
    EXPECT_EQ(st.error().message(), c.text);
  }
  // A handler that starts and then fails is no failure of Open.
  ASSERT_TRUE(base::Setenv("BROWSER", "/bin/false"));
  EXPECT_TRUE(browser::Open("http://127.0.0.1:1/"));
}

TEST(BrowserCommands, FollowTheBrowserVariableConvention) {
  using Commands = std::vector<std::vector<std::string>>;
  const std::string url = "http://127.0.0.1:1/cli?a=1";
  // Colons separate commands and empty ones are dropped; blanks separate arguments. Each %s
  // becomes the URL and %% a single percent sign; without a %s the URL is added at the end. So
  // "lynx -dump" gives lynx, -dump, URL, while "w3m %s -no-mouse" keeps the URL in the middle.
  // Shell syntax stays plain words.
  struct Case {
    std::string browser;
    Commands want;
  } cases[] = {
      {"", {{"xdg-open", url}}},
      {" : \t:", {{"xdg-open", url}}},
      {"firefox", {{"firefox", url}}},
      {"firefox --new-window", {{"firefox", "--new-window", url}}},
      {"w3m %s -no-mouse", {{"w3m", url, "-no-mouse"}}},
      {"open --url=%s --literal=100%% %s", {{"open", "--url=" + url, "--literal=100%", url}}},
      {"/no/such:lynx -dump::chromium  --incognito",
       {{"/no/such", url}, {"lynx", "-dump", url}, {"chromium", "--incognito", url}}},
      {"$(touch x) `id`", {{"$(touch", "x)", "`id`", url}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserCommands(c.browser, url), c.want) << c.browser;
}

TEST_F(Open, TheFirstCommandThatStartsWinsAndSeesNoSecrets) {
  std::string handler = dir.Sub("browser");
  testing::WriteFileOrDie(handler, "#!/bin/sh\nenv > \"" + Record() +
                                       ".tmp\"\nprintf 'args=%s|%s\\n' \"$1\" \"$2\" >> \"" + Record() +
                                       ".tmp\"\nmv \"" + Record() + ".tmp\" \"" + Record() + "\"\n");
  ::chmod(handler.c_str(), 0755);
  // The fixture restores only BROWSER and PATH, so the other variables set here need guards of
  // their own.
  EnvGuard token{"ZUMIRA_MCP_ORDER_TOKEN"}, key{"OPENAI_API_KEY"}, display{"DISPLAY"}, bus{"DBUS_SESSION_BUS_ADDRESS"};
  ASSERT_TRUE(base::Setenv("ZUMIRA_MCP_ORDER_TOKEN", "tok-secret"));
  ASSERT_TRUE(base::Setenv("OPENAI_API_KEY", "sk-secret"));
  ASSERT_TRUE(base::Setenv("DISPLAY", ":7"));
  ASSERT_TRUE(base::Setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus"));
  // The first two commands cannot start, the third is the handler, and false after it must not be
  // reached. The handler's %s is its second argument, so the record reads args=--flag|URL.
  ASSERT_TRUE(
      base::Setenv("BROWSER", dir.Sub("missing") + ":zumira-no-such-browser --x:" + handler + " --flag %s:false"));
  ASSERT_TRUE(browser::Open("http://127.0.0.1:1/cli"));
  auto lines = WaitForRecord();
  EXPECT_THAT(lines, ::testing::Contains("args=--flag|http://127.0.0.1:1/cli"));
  EXPECT_THAT(lines, ::testing::Contains("DISPLAY=:7"));
  EXPECT_THAT(lines, ::testing::Contains("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus"));
  // Both values set above contain "secret", so one search finds either of them under whatever
  // variable name. An empty record would pass this loop, but the Contains checks before it would
  // fail.
  for (const auto& line : lines) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("secret")));
    EXPECT_FALSE(line.starts_with("BROWSER=")) << line;
  }

  // None starts: the first command's failure.
  ASSERT_TRUE(base::Setenv("BROWSER", dir.Sub("missing") + ":zumira-no-such-browser"));
  auto st = browser::Open("http://127.0.0.1:1/");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "无法打开浏览器：未找到 " + dir.Sub("missing"));
}

// A handler that starts and then fails is told in Chinese, naming the program.
TEST_F(Open, AFailedHandlerIsReportedInChinese) {
  // In the second script $$ is the handler's own pid, so it dies from SIGTERM and has no exit
  // status to report. The two cases cover both ways a child can end.
  struct Case {
    std::string script;
    std::string text;
  } cases[] = {
      {"exit 3", "无法打开浏览器：" + dir.Sub("handler") + " 退出，状态 3"},
      {"kill -TERM $$", "无法打开浏览器：" + dir.Sub("handler") + " 被信号终止（Terminated）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    testing::WriteFileOrDie(dir.Sub("handler"), "#!/bin/sh\n" + c.script + "\n");
    ::chmod(dir.Sub("handler").c_str(), 0755);
    ASSERT_TRUE(base::Setenv("BROWSER", dir.Sub("handler")));
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> told;
    // The handler's end is reported through this callback, separately from Open's own result,
    // which covers only the start. The callback may run on another thread, so told is written
    // under the mutex.
    ASSERT_TRUE(browser::Open("http://127.0.0.1:1/", [&](const base::Error& e) {
      std::lock_guard lock(mu);
      told = e.message();
      cv.notify_all();
    }));
    std::unique_lock lock(mu);
    // The predicate is checked before waiting, so a callback that ran earlier is not missed. After
    // ten seconds without one, told stays empty and the comparison shows "(nothing)".
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return told.has_value(); });
    EXPECT_EQ(told.value_or("(nothing)"), c.text);
  }
}

}  // namespace
}  // namespace zumira::browser
