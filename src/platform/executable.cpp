/*
 * Asks the system for resolved file paths and returns failures with errno's text.
 */
#include "platform/executable.h"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <vector>

namespace zumira::platform {

base::Result<std::string> ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return base::Fail(std::string("readlink /proc/self/exe: ") + std::strerror(errno));
    // readlink truncates silently and adds no terminator, so a result that fills the buffer may be
    // cut. Only a shorter one is accepted; otherwise the buffer doubles and the call repeats.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

base::Result<std::string> EvalSymlinks(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return base::Fail("lstat " + path + ": " + std::strerror(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace zumira::platform
