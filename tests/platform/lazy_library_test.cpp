// A library opened on first use: a missing one fails every lookup and names its Debian package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/lazy_library.h"

namespace zumira::platform {
namespace {

using ::testing::HasSubstr;

TEST(LazyLibrary, MissingLibraryNamesThePackage) {
  LazyLibrary lib("libzumira-absent.so.7", "libzumira-absent7");
  EXPECT_FALSE(lib.Available());
  EXPECT_EQ(lib.Symbol("anything"), nullptr);
  EXPECT_THAT(lib.Failure(), HasSubstr("cannot load libzumira-absent.so.7"));
  EXPECT_THAT(lib.Failure(), HasSubstr("install the Debian package libzumira-absent7"));
}

TEST(LazyLibrary, PresentLibraryResolvesAndReportsAMissingSymbol) {
  LazyLibrary lib("libcurl.so.4", "libcurl4");
  ASSERT_TRUE(lib.Available()) << lib.Failure();
  EXPECT_NE(lib.Symbol("curl_easy_init"), nullptr);
  EXPECT_EQ(lib.Failure(), "");
  EXPECT_EQ(lib.Symbol("curl_no_such_function"), nullptr);
  EXPECT_THAT(lib.Failure(), HasSubstr("symbol curl_no_such_function missing from libcurl.so.4"));
}

}  // namespace
}  // namespace zumira::platform
