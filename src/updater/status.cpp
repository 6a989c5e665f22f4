/*
 * Turns the outcome of an update check into one status and message. The tests run from least to
 * most known: error, no result, development build, no version from the server, and only then the
 * comparison. Each test relies on the earlier ones having returned.
 */
#include "updater/status.h"

#include "base/format.h"
#include "base/strings.h"
#include "updater/semver.h"

namespace zumira::updater {

UIStatus UIStatusFromCheck(const Result* res, const base::Error* err) {
  if (err) {
    return {StatusFailed,
            base::Format("版本检查未完成：%s（可运行 zumira version --check 重试）", base::Trim(err->message()))};
  }
  if (!res) return {StatusFailed, "版本检查未完成，可运行 zumira version --check 重试"};
  std::string current = base::Trim(res->Current);
  if (current.empty() || base::EqualFoldASCII(current, "dev")) return {StatusDev, "开发构建，已跳过版本比对"};
  if (base::IsBlank(res->Latest)) return {StatusNoVersion, "已检查更新，服务端暂未提供版本号"};
  if (res->Outdated) return UIStatusOutdated(*res, false);
  // The arguments are swapped here: the case of an older running version has already returned, so
  // this finds a newer one, and what remains is equal.
  if (isOlder(res->Latest, res->Current)) {
    return {StatusAhead, base::Format("当前 %s 高于线上 %s（manifest 可能尚未发布）", formatVer(res->Current),
                                      formatVer(res->Latest))};
  }
  return {StatusLatest, base::Format("已是最新版本（%s）", formatVer(res->Current))};
}

UIStatus UIStatusFromCheck(const base::Result<Result>& outcome) {
  if (!outcome) return UIStatusFromCheck(nullptr, &outcome.error());
  return UIStatusFromCheck(&*outcome, nullptr);
}

UIStatus UIStatusOutdated(const Result& res, bool with_command) {
  std::string msg = base::Format("发现新版本 %s（当前 %s）", formatVer(res.Latest), formatVer(res.Current));
  if (with_command) {
    // A blank address leaves the command out instead of showing an incomplete one.
    std::string url = base::Trim(res.ReleaseURL);
    if (!url.empty()) msg += " · 升级: irm " + url + " | iex";
  } else {
    msg += "，即将自动升级…";
  }
  return {StatusOutdated, msg};
}

}  // namespace zumira::updater
