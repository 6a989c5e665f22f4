// The private page that forwards the browser to an address kept off every command line: where it
// lives, who can read it, what it says, and that it goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/environ.h"
#include "browser/forward_page.h"
#include "testing/support.h"

namespace zumira::browser {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ForwardPage, IsPrivateRefreshesToTheAddressAndIsRemoved) {
  testing::TempDir tmp;
  std::string tmpdir = tmp.Sub("t m p");  // a blank in the path is percent-encoded in the URL
  std::filesystem::create_directories(tmpdir);
  auto old = base::LookupEnv("TMPDIR");
  ASSERT_TRUE(base::Setenv("TMPDIR", tmpdir + "/"));
  const std::string target = "http://127.0.0.1:5/cli?auth=login&cli_session=ab\"<x>&redirect_url=y";
  std::string dir;
  {
    auto page = ForwardPage::Create(target);
    ASSERT_TRUE(page) << page.error().message();
    const std::string& path = (*page)->path();
    dir = std::filesystem::path(path).parent_path().string();
    EXPECT_EQ(std::filesystem::path(dir).parent_path().string(), tmpdir);
    EXPECT_EQ(testing::FileMode(dir), 0700);
    EXPECT_EQ(testing::FileMode(path), 0600);
    EXPECT_EQ((*page)->URL(), "file://" + tmp.Sub("t%20m%20p") + path.substr(tmpdir.size()));

    std::string html = testing::ReadFileOrEmpty(path);
    const std::string escaped =
        "http://127.0.0.1:5/cli?auth=login&amp;cli_session=ab&quot;&lt;x&gt;&amp;redirect_url=y";
    EXPECT_THAT(html, HasSubstr("<meta http-equiv=\"refresh\" content=\"0;url=" + escaped + "\">"));
    EXPECT_THAT(html, HasSubstr("<a href=\"" + escaped + "\">"));
    EXPECT_THAT(html, Not(HasSubstr("<x>")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir)) << "removed with its directory";
  if (old) {
    (void)base::Setenv("TMPDIR", *old);
  } else {
    (void)base::Unsetenv("TMPDIR");
  }
}

TEST(ForwardPage, EachPageHasItsOwnDirectory) {
  auto a = ForwardPage::Create("http://127.0.0.1:1/");
  auto b = ForwardPage::Create("http://127.0.0.1:1/");
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->path(), (*b)->path());
}

}  // namespace
}  // namespace zumira::browser
