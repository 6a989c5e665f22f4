#include "platform/user_dirs.h"

#include "base/environ.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace zumira::platform {

std::string UserDataDir(const std::string& home) {
  // A relative value would depend on the working directory of each run: ignored, for both.
  std::string local = base::Trim(base::Getenv("LOCALAPPDATA"));
  if (!local.empty() && IsAbs(local)) return local;
  std::string xdg = base::Trim(base::Getenv("XDG_DATA_HOME"));
  if (!xdg.empty() && IsAbs(xdg)) return xdg;
  return Join(Join(home, ".local"), "share");
}

}  // namespace zumira::platform
