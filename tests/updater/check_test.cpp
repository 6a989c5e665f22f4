// The update check against a real manifest server on loopback.
#include <gtest/gtest.h>

#include "env/vars.h"
#include "fakes/manifest_fake.h"
#include "updater/check.h"
#include "updater/status.h"

namespace zumira::updater {
namespace {

using fakes::ManifestBody;
using fakes::ManifestFake;

// The order of these entries carries the test. The first three must be passed over for another
// system, another architecture and a blank address in turn. The fourth is the first usable one,
// padded so that trimming of both address and hash shows, and the fifth must lose because the
// search has already ended.
const std::vector<fakes::ManifestFile> kAllPlatforms = {
    {"linux", "amd64", "https://dl.example/linux", "aa"},
    {"windows", "arm64", "https://dl.example/win-arm", "bb"},
    {"windows", "amd64", "  ", "cc"},  // no address: skipped
    {"windows", "amd64", " https://dl.example/win.zip ", " dd "},
    {"windows", "amd64", "https://dl.example/second.zip", "ee"},
};

// Manifest version, server address and current version all come with spaces around them, and each
// result is expected trimmed. Trimming is all that happens to the version texts: Latest keeps its
// "v" and Current gains none.
TEST(Check, OutdatedTakesTheFirstWindowsAmd64EntryWithAnAddress) {
  ManifestFake fake;
  fake.Set(200, ManifestBody(" v0.0.2 ", kAllPlatforms));
  auto r =
      Check(base::Context::Background(), "  " + fake.URL() + " ", "https://site.example/window/install", " 0.0.1 ");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Current, "0.0.1");
  EXPECT_EQ(r->Latest, "v0.0.2");
  EXPECT_TRUE(r->Outdated);
  EXPECT_EQ(r->DownloadURL, "https://dl.example/win.zip");
  EXPECT_EQ(r->Sha256, "dd");
  EXPECT_EQ(r->ReleaseURL, "https://site.example/window/install");
  // A check must cost exactly one request. The size is asserted before hits[0] is read, so a check
  // that sent nothing fails here instead of indexing an empty list.
  auto hits = fake.Hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].user_agent, "zumira-cli-updater");
  EXPECT_EQ(UIStatusFromCheck(r).Kind, StatusOutdated);
}

// One server is reused and only its body changes from row to row. The download address stays empty
// unless the result is outdated, even when the manifest has a usable Windows entry. The reverse
// also holds: 0.0.1 against 0.0.2 is outdated with no matching file at all, only without an
// address.
TEST(Check, OutcomesByVersion) {
  ManifestFake fake;
  struct Case {
    const char* current;
    std::string body;
    bool outdated;
    const char* download;
    UIStatusKind kind;
  } cases[] = {
      {"0.0.1", ManifestBody("0.0.1", kAllPlatforms), false, "", StatusLatest},
      {"0.1.0", ManifestBody("0.0.9", kAllPlatforms), false, "", StatusAhead},
      {"", ManifestBody("9.9.9", kAllPlatforms), false, "", StatusDev},
      {"Dev", ManifestBody("9.9.9", kAllPlatforms), false, "", StatusDev},
      {"0.0.1", R"({"files":[]})", false, "", StatusNoVersion},
      {"0.0.1", R"({"latest":null,"extra":1})", false, "", StatusNoVersion},
      {"0.0.1", ManifestBody("0.0.2", {{"linux", "amd64", "u1", "s"}, {"windows", "arm64", "u2", "s"}}), true, "",
       StatusOutdated},
      {"0.0.1", R"({"latest":"0.0.2"})", true, "", StatusOutdated},
      // A "latest" that is no version number is neither shown nor compared.
      {"0.0.1", R"({"latest":"9.9.9\u001b]0;pwned\u0007"})", false, "", StatusNoVersion},
      {"0.0.1", R"({"latest":"点此升级 https://evil.example"})", false, "", StatusNoVersion},
  };
  for (const auto& c : cases) {
    fake.Set(200, c.body);
    auto r = Check(base::Context::Background(), fake.URL(), "i", c.current);
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().message();
    EXPECT_EQ(r->Outdated, c.outdated) << c.body;
    EXPECT_EQ(r->DownloadURL, c.download) << c.body;
    EXPECT_EQ(UIStatusFromCheck(r).Kind, c.kind) << c.body;
    // Ignoring a bad "latest" in the comparison is not enough. The field itself must come back
    // empty, so that code printing Latest directly has nothing to show.
    if (c.kind == StatusNoVersion) {
      EXPECT_EQ(r->Latest, "") << c.body;
    }
  }
}

// An HTTP failure is reported as status line plus trimmed body: "  gone away \n" ends up as
// "manifest 404 Not Found: gone away".
TEST(Check, FailuresBecomeTheFailedStatus) {
  ManifestFake fake;
  fake.Set(404, "  gone away \n", "text/plain");
  auto r = Check(base::Context::Background(), fake.URL(), "", "0.0.1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "manifest 404 Not Found: gone away");
  EXPECT_EQ(UIStatusFromCheck(r).Message,
            "版本检查未完成：manifest 404 Not Found: gone away（可运行 zumira version --check 重试）");

  // These bodies all arrive with status 200, so it is the parsing that must refuse them: no JSON,
  // a top-level array, a numeric "latest" and an object for "files". A null "latest" is different;
  // it counts as absent and gives StatusNoVersion.
  for (const char* body : {"not json", "[1,2]", R"({"latest":5})", R"({"latest":"1","files":{}})"}) {
    fake.Set(200, body);
    auto bad = Check(base::Context::Background(), fake.URL(), "", "0.0.1");
    EXPECT_FALSE(bad.has_value()) << body;
    if (!bad) {
      EXPECT_EQ(UIStatusFromCheck(bad).Kind, StatusFailed) << body;
    }
  }

  // Nothing listens on this port once the fake is gone.
  std::string url;
  {
    // The inner scope destroys the server before the check runs, while its address lives on in the
    // outer string.
    ManifestFake gone;
    url = gone.URL();
  }
  auto refused = Check(base::Context::Background(), url, "", "0.0.1");
  EXPECT_FALSE(refused.has_value());
}

// The release address is three spaces rather than empty, so the fallback has to look at the
// trimmed text. Expected values are taken from env::Current(), which keeps the test valid for
// whichever profile is built.
TEST(Check, BlankAddressesFallBackToTheBuildProfile) {
  ManifestFake fake;
  fake.Set(200, ManifestBody("0.0.2"));
  auto r = Check(base::Context::Background(), fake.URL(), "   ", "0.0.1");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->ReleaseURL, env::Current().WindowsInstallURL);
  EXPECT_EQ(UIStatusOutdated(*r, true).Message,
            "发现新版本 v0.0.2（当前 v0.0.1） · 升级: irm " + env::Current().WindowsInstallURL + " | iex");
}

// The context is cancelled before the call although the server would answer 200, so a failure can
// only come from the cancellation. The error is matched by identity, not by its wording.
TEST(Check, CancelledContextStopsTheRequest) {
  ManifestFake fake;
  fake.Set(200, ManifestBody("0.0.2"));
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  auto r = Check(ctx, fake.URL(), "", "0.0.1");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled())) << r.error().message();
}

}  // namespace
}  // namespace zumira::updater
