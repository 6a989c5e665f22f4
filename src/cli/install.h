// `zumira install`: copies the running program into the per-user data directory, one copy per
// version plus the command entry, writes ~/.zumira/install.json and puts the bin directory on
// the PATH of new shells.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zumira::cli {

struct InstallLayout {
  std::string VersionsDir;  // bin directory: versioned copies live in <VersionsDir>/<version>/
  std::string BinDir;       // bin directory: the command entry lives here
  std::string ExeName;      // "zumira"
};

// The layout under the per-user data directory (platform::UserDataDir): <base>/.zumira/bin.
InstallLayout installLayout(const std::string& home);

base::Status runInstall(std::ostream& out, bool force);

// Whether the PATH-style list holds dir: entries are made absolute and compared exactly.
bool pathListContains(std::string_view list, const std::string& dir);

// Nothing when PATH already holds dir; otherwise the line for dir goes into the shell start-up
// files of home and the notice "已将 … 加入用户 PATH（请重新打开终端）" is printed.
base::Status ensureUserPath(std::ostream& out, const std::string& home, const std::string& dir);

}  // namespace zumira::cli
