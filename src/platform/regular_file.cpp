/*
 * Reads a file into memory once its open descriptor has proved to be a regular file within the
 * size cap. Type and size are checked on the descriptor, not the path, so they describe the very
 * file that is read even if the path is replaced meanwhile. Separate sentinels let callers tell
 * the refusals apart.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "platform/files.h"

namespace zumira::platform {

const base::Error& ErrFileTooLarge() {
  static const base::Error e = base::Error::Sentinel("file too large");
  return e;
}

const base::Error& ErrNotRegular() {
  static const base::Error e = base::Error::Sentinel("not a regular file");
  return e;
}

base::Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  // The type is known only after opening, so O_NOCTTY keeps a terminal at this path from becoming
  // the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    std::string msg = "open " + path + ": " + std::strerror(err);
    if (err == ENOENT) return base::Fail(base::Error(msg, {ErrNotExist()}));
    return base::Fail(base::Error(msg));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(base::Error("open " + path + ": not a regular file", {ErrNotRegular()}));
  }
  auto too_large = [&] {
    ::close(fd);
    return base::Fail(base::Error(base::Format("read %s: larger than %d bytes", path, max_bytes), {ErrFileTooLarge()}));
  };
  // Refuses early, before reading data that would only be thrown away.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large();
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int err = errno;
      ::close(fd);
      return base::Fail(base::Error("read " + path + ": " + std::strerror(err)));
    }
    if (n == 0) break;
    // The file may have grown since fstat. Testing before the append keeps out within the cap:
    // with max_bytes 10, ten bytes pass and an eleventh is refused.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return too_large();
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace zumira::platform
