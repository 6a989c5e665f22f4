// Where the order service's token may come from: the environment and the configuration
// directory's .env, never a .env of the working directory (someone else's checkout would make
// every order go to their account).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;

class OrderToken : public SandboxSuite {
 protected:
  Home home;
};

TEST_F(OrderToken, OnlyFromTheConfigurationDirectory) {
  struct Case {
    std::string file;  // relative to HOME
    bool logged_in;
  } cases[] = {
      {"repo/.env", false},
      {"repo/.zumira/.env", false},
      {".zumira/.env", true},
  };
  std::string repo = home.dir.Sub("repo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(repo + "/.env");
    std::filesystem::remove(repo + "/.zumira/.env");
    std::filesystem::remove(home.dir.Sub(".zumira/.env"));
    testing::WriteFileOrDie(home.dir.Sub(c.file), "ZUMIRA_MCP_ORDER_TOKEN=" + sandbox_->token() + "\n");
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.cwd = repo;
    opts.env = OrderServiceEnv(*sandbox_, "");
    auto r = testing::RunZumira({"store", "39.9093", "116.4588"}, opts);
    if (c.logged_in) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_THAT(r.out, HasSubstr("363457"));
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_THAT(r.err, HasSubstr("zumira login"));
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace zumira::e2e
