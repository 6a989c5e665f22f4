// Per-user data directory for installed programs.
#pragma once

#include <string>

namespace zumira::platform {

// The base directory for per-user program data: LOCALAPPDATA when it is an absolute path
// (trimmed), else XDG_DATA_HOME when it is one, else home/.local/share.
std::string UserDataDir(const std::string& home);

}  // namespace zumira::platform
