// Version texts: reading, ordering and display, and the status line made from a check's outcome.
#include <gtest/gtest.h>

#include <string>

#include "updater/semver.h"
#include "updater/status.h"

namespace zumira::updater {
namespace {

// Missing parts count as zero, so "1.2" reads as 1.2.0, and whatever follows "-" or "+" is
// dropped. Unreadable text gives nullopt rather than 0.0.0, which lets callers tell it from a real
// version.
TEST(Semver, ParseTable) {
  struct Case {
    const char* text;
    std::optional<Semver> want;
  } cases[] = {
      {"1.2.3", Semver{1, 2, 3}},
      {" v1.2.3 ", Semver{1, 2, 3}},
      {"1.2", Semver{1, 2, 0}},
      {"7", Semver{7, 0, 0}},
      {"01.002.0003", Semver{1, 2, 3}},
      {"1.0.0-rc1", Semver{1, 0, 0}},
      {"1.0.0+build.7", Semver{1, 0, 0}},
      {"1.0.0-rc.1+b", Semver{1, 0, 0}},
      {"V1.0.0", std::nullopt},  // only a lower-case v is dropped
      {"vv1.0.0", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1.+2.3", std::nullopt},
      {"", std::nullopt},
      {"dev", std::nullopt},
      {"99999999999999999999999.0.0", std::nullopt},  // does not fit
  };
  // Comparing optionals checks presence as well as value, so one assertion serves both the
  // accepted and the refused rows.
  for (const auto& c : cases) EXPECT_EQ(parseSemver(c.text), c.want) << c.text;
}

// Only a version number from the manifest is ever shown.
TEST(Semver, VersionTextTable) {
  struct Case {
    std::string text;
    bool version;
  } cases[] = {
      {"1.2.3", true},
      {"v1.2.3-rc.1+build-7", true},
      {"7", true},
      {"1.2.3\x1b]0;pwned\x07", false},
      {"1.2.3-\x1b[2J", false},
      {"1.2.3 请立即下载 http://evil.example", false},
      {"1.2.3-\u202egnp.exe", false},
      {"最新版", false},
      {"", false},
      {"1.2.3-" + std::string(80, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVersionText(c.text), c.version) << c.text;
}

// Two readable versions are compared by their three numbers, so a pre-release equals its release:
// 1.2.3-beta is not older than 1.2.3. If either text is unreadable, any difference between the
// trimmed texts counts as older, unless b is empty. An empty a is therefore older than 1.0.0 here;
// development builds have to be set apart before this function is asked.
TEST(Semver, IsOlderTable) {
  struct Case {
    const char* a;
    const char* b;
    bool older;
  } cases[] = {
      {"0.0.1", "v0.0.2", true},  {"0.0.2", "0.0.1", false},      {"0.0.1", "0.0.1", false},
      {"0.9.9", "0.10.0", true},  // numeric, not text order
      {"1.2", "1.2.0", false},    {"1.2.3-beta", "1.2.3", false}, {"1.0.0", "1.0.0-rc1", false},
      {"1.2.3.4", "1.2.3", true},  // not a version: the texts differ
      {"V1.0.0", "1.0.0", true},  {"V1.0.0", " V1.0.0 ", false},  {"garbage", "", false},  // b empty is never newer
      {"", "1.0.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isOlder(c.a, c.b), c.older) << c.a << " < " << c.b;
}

// Blank input becomes the word "dev", but the word "dev" as input just gets the prefix and turns
// into "vdev". An existing "v" or "V" is not doubled.
TEST(Semver, FormatVerTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0.0.1", "v0.0.1"}, {" v0.0.2 ", "v0.0.2"}, {"V1.0.0", "V1.0.0"},
               {"", "dev"},         {"  ", "dev"},          {"dev", "vdev"}};
  for (const auto& c : cases) EXPECT_EQ(formatVer(c.in), c.out) << c.in;
}

// Outdated is set by the caller and not worked out from the two versions, so the status tests do
// not depend on the comparison code.
Result Res(std::string current, std::string latest, bool outdated = false, std::string release = "") {
  Result r;
  r.Current = std::move(current);
  r.Latest = std::move(latest);
  r.Outdated = outdated;
  r.ReleaseURL = std::move(release);
  return r;
}

// Result and error are separate pointers so that rows can pass both or neither. With both given
// the error wins: the "error" row also carries a perfectly good "latest" result. The structs are
// locals declared before the table, so the pointers stay valid throughout.
TEST(UIStatus, FromCheckTable) {
  base::Error net_err("Get \"http://x\": connection refused  ");
  Result outdated = Res("0.0.1", "v0.0.2", true);
  Result latest = Res("0.0.1", "0.0.1");
  Result ahead = Res("0.1.0", "0.0.9");
  // 1.0.0 against 1.0.0-rc1 has equal numbers, so it must be neither ahead nor outdated, and the
  // message shows the current version, not the pre-release.
  Result rc = Res("1.0.0", "1.0.0-rc1");
  Result dev_empty = Res("", "1.0.0");
  Result dev_word = Res("DEV", "1.0.0");
  Result no_latest = Res("0.0.1", " ");
  struct Case {
    const char* name;
    const Result* res;
    const base::Error* err;
    UIStatusKind kind;
    std::string msg;
  } cases[] = {
      {"error", &latest, &net_err, StatusFailed,
       "版本检查未完成：Get \"http://x\": connection refused（可运行 zumira version --check 重试）"},
      {"nothing", nullptr, nullptr, StatusFailed, "版本检查未完成，可运行 zumira version --check 重试"},
      {"dev empty", &dev_empty, nullptr, StatusDev, "开发构建，已跳过版本比对"},
      {"dev word", &dev_word, nullptr, StatusDev, "开发构建，已跳过版本比对"},
      {"no latest", &no_latest, nullptr, StatusNoVersion, "已检查更新，服务端暂未提供版本号"},
      {"outdated", &outdated, nullptr, StatusOutdated, "发现新版本 v0.0.2（当前 v0.0.1），即将自动升级…"},
      {"ahead", &ahead, nullptr, StatusAhead, "当前 v0.1.0 高于线上 v0.0.9（manifest 可能尚未发布）"},
      {"latest", &latest, nullptr, StatusLatest, "已是最新版本（v0.0.1）"},
      {"pre-release latest", &rc, nullptr, StatusLatest, "已是最新版本（v1.0.0）"},
  };
  for (const auto& c : cases) {
    UIStatus s = UIStatusFromCheck(c.res, c.err);
    EXPECT_EQ(s.Kind, c.kind) << c.name;
    EXPECT_EQ(s.Message, c.msg) << c.name;
    // An available upgrade is the one outcome that gets the accent; failures do not.
    EXPECT_EQ(s.Accent(), c.kind == StatusOutdated) << c.name;
  }
}

TEST(UIStatus, OutdatedWithCommand) {
  Result r = Res("0.0.1", "0.0.2", true, "  https://site.example/window/install ");
  EXPECT_EQ(UIStatusOutdated(r, true).Message,
            "发现新版本 v0.0.2（当前 v0.0.1） · 升级: irm https://site.example/window/install | iex");
  // Without an address there is no command to offer, so the whole upgrade part has to go rather
  // than leave an "irm" with nothing after it.
  r.ReleaseURL = " ";
  EXPECT_EQ(UIStatusOutdated(r, true).Message, "发现新版本 v0.0.2（当前 v0.0.1）");
  // The second argument picks the ending: false announces the automatic upgrade and needs no
  // address, so the blank one does not matter here.
  EXPECT_EQ(UIStatusOutdated(r, false).Message, "发现新版本 v0.0.2（当前 v0.0.1），即将自动升级…");
  EXPECT_TRUE(UIStatusOutdated(r, true).Accent());
}

}  // namespace
}  // namespace zumira::updater
