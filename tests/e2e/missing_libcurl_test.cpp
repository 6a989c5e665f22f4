// Without libcurl (hidden here in a private mount namespace) a command that needs the network
// fails with an error that names the package to install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;

TEST(MissingLibcurl, TheErrorNamesThePackage) {
  std::error_code ec;
  std::string lib = std::filesystem::canonical("/usr/lib/x86_64-linux-gnu/libcurl.so.4", ec).string();
  if (ec) lib = std::filesystem::canonical("/usr/lib/aarch64-linux-gnu/libcurl.so.4", ec).string();
  if (ec) GTEST_SKIP() << "no libcurl.so.4 found to hide";
  testing::TempDir home;
  testing::RunOptions opts;
  opts.home = home.path();
  opts.timeout = std::chrono::seconds(30);
  auto probe = testing::Run("/usr/bin/unshare", {"-rm", "mount", "--bind", "/dev/null", lib}, opts);
  if (probe.exit_code != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;

  auto r = testing::Run(
      "/usr/bin/unshare",
      {"-rm", "sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$0\" version --check", ZUMIRA_BINARY, lib}, opts);
  // The error itself, not only the warning line before it.
  EXPECT_THAT(r.out, HasSubstr("curl_easy_init failed: cannot load libcurl.so.4"));
  EXPECT_THAT(r.out, HasSubstr("install the Debian package libcurl4"));
}

}  // namespace
}  // namespace zumira::e2e
