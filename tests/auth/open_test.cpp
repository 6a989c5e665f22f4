// Opening a URL: the program named by BROWSER (else xdg-open on the search path) gets the URL as
// its one argument without a shell, Open returns before the program ends, and the child is reaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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
  explicit EnvGuard(std::string name) : name_(std::move(name)), old_(base::LookupEnv(name_)) {}
  ~EnvGuard() {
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
    testing::WriteFileOrDie(path, "#!/bin/sh\nsleep 1\nprintf '%s\\n' \"$#\" \"$1\" \"$$\" > \"" + Record() +
                                      ".tmp\"\nmv \"" + Record() + ".tmp\" \"" + Record() + "\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Record() const { return dir.Sub("record"); }
  // The recorded lines, once the handler has written them (bounded wait).
  std::vector<std::string> WaitForRecord() {
    for (int i = 0; i < 200 && !std::filesystem::exists(Record()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::string text = testing::ReadFileOrEmpty(Record());
    std::vector<std::string> lines = base::Split(text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  testing::TempDir dir;
  EnvGuard browser_guard{"BROWSER"};
  EnvGuard path_guard{"PATH"};
};

TEST_F(Open, BrowserGetsTheURLAsItsOnlyArgumentAndIsReaped) {
  ASSERT_TRUE(base::Setenv("BROWSER", "  " + WriteHandler("browser") + "  "));
  const std::string url = "http://127.0.0.1:1/cli?a=1&b=$(touch " + dir.Sub("pwned") + ");touch " +
                          dir.Sub("pwned2") + " `id` x|y";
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
      {dir.Sub("missing"), "fork/exec " + dir.Sub("missing") + ": No such file or directory"},
      {"zumira-no-such-browser", "exec: \"zumira-no-such-browser\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::Setenv("BROWSER", c.browser));
    auto st = browser::Open("http://127.0.0.1:1/");
    ASSERT_FALSE(st) << c.browser;
    EXPECT_EQ(st.error().message(), c.text);
  }
  // A handler that starts and then fails is no failure of Open.
  ASSERT_TRUE(base::Setenv("BROWSER", "false"));
  EXPECT_TRUE(browser::Open("http://127.0.0.1:1/"));
}

}  // namespace
}  // namespace zumira::browser
