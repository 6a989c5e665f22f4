// The running program's own file, and resolving symbolic links.
#pragma once

#include <string>

#include "base/result.h"

namespace zumira::platform {

// The absolute path of the running program's file (from /proc/self/exe).
base::Result<std::string> ExecutablePath();

// The path with every symbolic link resolved (absolute, cleaned); the file must exist.
base::Result<std::string> EvalSymlinks(const std::string& path);

}  // namespace zumira::platform
