// Test fixture for the config module: a temporary HOME and working directory, and process
// environment variables restored after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "base/environ.h"
#include "platform/files.h"
#include "testing/support.h"

namespace zumira::config {

// Gives each test its own HOME and working directory under tmp_. A variable changed through SetEnv
// or UnsetEnv is first recorded in saved_; TearDown, which runs before tmp_ is destroyed, puts it
// back and leaves work_.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.Sub("home");
    work_ = tmp_.Sub("work");
    ASSERT_TRUE(platform::MkdirAll(home_, 0755));
    ASSERT_TRUE(platform::MkdirAll(work_, 0755));
    char buf[4096];
    // The old directory has to be read before chdir, or TearDown would have nowhere to return to.
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    SetEnv("HOME", home_);
    // A token set in the surrounding shell would otherwise change what the token tests see.
    UnsetEnv("ZUMIRA_MCP_ORDER_TOKEN");
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        (void)base::Setenv(name, *value);
      } else {
        (void)base::Unsetenv(name);
      }
    }
    (void)::chdir(old_cwd_.c_str());
  }

  // Remembers the variable's value before the test so that TearDown restores it.
  void Track(const std::string& name) {
    // Only the first call for a name records, so a variable set twice still gets its pre-test
    // value back; nullopt means it was unset.
    if (!saved_.contains(name)) saved_[name] = base::LookupEnv(name);
  }
  void SetEnv(const std::string& name, const std::string& value) {
    Track(name);
    ASSERT_TRUE(base::Setenv(name, value));
  }
  void UnsetEnv(const std::string& name) {
    Track(name);
    ASSERT_TRUE(base::Unsetenv(name));
  }

  std::string ConfigDir() const { return home_ + "/.zumira"; }
  std::string ConfigPath() const { return ConfigDir() + "/config.json"; }
  void WriteConfig(const std::string& text) {
    ASSERT_TRUE(platform::MkdirAll(ConfigDir(), 0755));
    testing::WriteFileOrDie(ConfigPath(), text);
  }

  testing::TempDir tmp_;
  std::string home_, work_, old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zumira::config
