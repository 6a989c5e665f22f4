/*
 * Repeats write(2), dropping the part each call accepted, until nothing is left.
 */
#include "base/fd_write.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace zumira::base {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // A timeout or an interruption just leads to another write; only a failing poll gives up.
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
      continue;
    }
    // A write of 0 bytes need not set errno, which the caller reads after a failure.
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

}  // namespace zumira::base
