/*
 * Wraps one setrlimit call whose failure comes back with errno's text.
 */
#include "platform/core_dumps.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace zumira::platform {

base::Status DisableCoreDumps() {
  // With the hard limit at 0 too, an unprivileged process cannot raise it again.
  const struct rlimit none {
    0, 0
  };
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return base::Fail(std::string("setrlimit core: ") + std::strerror(errno));
  return base::Ok();
}

}  // namespace zumira::platform
