// `zumira install [--force]`: the copy into the per-user data directory and the install record.
#include <sys/stat.h>

#include <ostream>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/install.h"
#include "platform/executable.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_dirs.h"
#include "version/version.h"

namespace zumira::cli {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kExeMode = 0755;

bool Lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ~/.zumira/install.json; never read by the program, so a failure here is not fatal.
void writeInstallRecord(const std::string& home, const std::string& version, const std::string& entry) {
  std::string dir = platform::Join(home, ".zumira");
  if (!platform::MkdirAll(dir, kDirMode)) return;
  std::string record = base::Format("{\"version\":%q,\"path\":%q}\n", version, entry);
  (void)platform::WritePrivateFile(platform::Join(dir, "install.json"), record);
}

}  // namespace

InstallLayout installLayout(const std::string& home) {
  std::string bin = platform::Join(platform::Join(platform::UserDataDir(home), ".zumira"), "bin");
  return {bin, bin, "zumira"};
}

base::Status runInstall(std::ostream& out, bool force) {
  auto exe = platform::ExecutablePath();
  if (!exe) return base::Fail(exe.error());
  auto src = platform::EvalSymlinks(*exe);
  if (!src) return base::Fail(src.error());
  auto size = platform::FileSize(*src);
  if (!size) return base::Fail(size.error());
  if (*size == 0) return base::Fail(base::MakeError("安装源无效（空文件）: %s", *src));

  auto home = platform::HomeDir();
  if (!home) return base::Fail(home.error());
  // The record and the PATH line name the entry: never relative to this run's directory.
  auto abs_home = platform::Abs(*home);
  if (!abs_home) return base::Fail(abs_home.error());
  home = std::move(*abs_home);
  std::string ver = version::VersionText();
  InstallLayout layout = installLayout(*home);
  std::string versioned = platform::Join(platform::Join(layout.VersionsDir, ver), layout.ExeName);
  std::string entry = platform::Join(layout.BinDir, layout.ExeName);

  if (!force && Lexists(entry)) return base::Fail(base::MakeError("%s 已存在，使用 --force 覆盖", entry));

  if (auto st = platform::MkdirAll(platform::Dir(versioned), kDirMode); !st) return st;
  if (auto st = platform::CopyFileAtomic(*src, versioned, kExeMode); !st) return st;
  auto copied = platform::FileSize(versioned);
  if (!copied) return base::Fail(copied.error());
  if (*copied == 0) {
    (void)platform::RemoveFile(versioned);
    return base::Fail(base::MakeError("安装失败（写入为空）: %s", versioned));
  }

  // The entry is replaced by a rename, so an old entry stays usable until the new one is
  // complete (and a running entry can replace itself).
  if (auto st = platform::MkdirAll(layout.BinDir, kDirMode); !st) return st;
  if (auto st = platform::CopyFileAtomic(versioned, entry, kExeMode); !st) return st;

  writeInstallRecord(*home, ver, entry);

  if (auto st = ensureUserPath(out, *home, layout.BinDir); !st) return st;

  out << base::Format("已安装 zumira %s\n  版本目录: %s\n  命令入口: %s\n", ver, versioned, entry);
  out.flush();
  return base::Ok();
}

void AddInstallCommand(command::Command& root) {
  auto& install = root.AddCommand("install", "安装到用户目录并加入 PATH");
  install.Options().Bool("force", false, "覆盖已有安装");
  install.SetAction([](command::Command& cmd, const std::vector<std::string>&) -> base::Status {
    auto force = cmd.GetBool("force");
    if (!force) return base::Fail(force.error());
    return runInstall(cmd.Out(), *force);
  });
}

}  // namespace zumira::cli
