// The PATH half of `zumira install`: is the bin directory already on the search path, and if not,
// the line for new shells.
#include <ostream>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "cli/install.h"
#include "platform/path_env.h"
#include "platform/paths.h"

namespace zumira::cli {
namespace {

// The change that new shells see: the marked line in the start-up files.
base::Status ensureProfilePath(std::ostream& out, const std::string& home, const std::string& dir) {
  platform::ProfilePathOutcome r = platform::EnsureProfilePath(home, dir);
  if (!r.status) {
    if (r.file.empty()) return base::Fail(base::MakeError("写入 PATH 失败: %w", r.status.error()));
    return base::Fail(base::MakeError("写入 PATH 失败: %w (%s)", r.status.error(), r.file));
  }
  out << base::Format("已将 %s 加入用户 PATH（请重新打开终端）\n", dir);
  return base::Ok();
}

}  // namespace

bool pathListContains(std::string_view list, const std::string& dir) {
  for (const auto& entry : base::Split(list, std::string(1, platform::kPathListSeparator))) {
    if (entry.empty()) continue;
    auto abs = platform::Abs(entry);
    if (abs && *abs == dir) return true;
  }
  return false;
}

base::Status ensureUserPath(std::ostream& out, const std::string& home, const std::string& dir) {
  auto abs = platform::Abs(dir);
  if (!abs) return base::Fail(abs.error());
  if (pathListContains(base::Getenv("PATH"), *abs)) return base::Ok();
  return ensureProfilePath(out, home, *abs);
}

}  // namespace zumira::cli
