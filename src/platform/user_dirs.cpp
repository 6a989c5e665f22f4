#include "platform/user_dirs.h"

#include "base/environ.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace zumira::platform {

std::string UserDataDir(const std::string& home) {
  std::string local = base::Trim(base::Getenv("LOCALAPPDATA"));
  if (!local.empty()) return local;
  // Relative values of XDG variables are invalid and ignored.
  std::string xdg = base::Trim(base::Getenv("XDG_DATA_HOME"));
  if (!xdg.empty() && IsAbs(xdg)) return xdg;
  return Join(Join(home, ".local"), "share");
}

}  // namespace zumira::platform
