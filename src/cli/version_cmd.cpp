// `zumira version [--check]`: the version, and with --check the update status from the release
// manifest. A failed check is reported in the status line; only a configuration that cannot be
// loaded fails the command.
#include <ostream>

#include "base/sanitize.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "config/config.h"
#include "updater/check.h"
#include "updater/status.h"
#include "version/version.h"

namespace zumira::cli {
namespace {

base::Status VersionAction(command::Command& cmd, const std::vector<std::string>&) {
  cmd.Out() << VersionLine();
  auto check = cmd.GetBool("check");
  if (!check) return base::Fail(check.error());
  if (!*check) {
    cmd.Out().flush();
    return base::Ok();
  }
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  auto cfg = config::Load(*flag);
  if (!cfg) return base::Fail(cfg.error());
  auto outcome = updater::Check(cmd.Context(), cfg->Updates.ManifestURL, cfg->Updates.InstallURL, version::Version());
  cmd.Out() << base::StripControls(updater::UIStatusFromCheck(outcome).Message) << "\n";
  if (outcome) {
    if (!base::IsBlank(outcome->Latest)) cmd.Out() << "远程最新: " << base::StripControls(outcome->Latest) << "\n";
    if (!outcome->DownloadURL.empty()) cmd.Out() << "本机安装包: " << base::StripControls(outcome->DownloadURL) << "\n";
  }
  cmd.Out().flush();
  return base::Ok();
}

}  // namespace

std::string VersionLine() { return "zumira " + version::VersionText() + "\n"; }

void AddVersionCommand(command::Command& root) {
  auto& v = root.AddCommand("version", "打印版本信息");
  v.Options().Bool("check", false, "查询 manifest 最新版本");
  v.SetAction(VersionAction);
}

}  // namespace zumira::cli
