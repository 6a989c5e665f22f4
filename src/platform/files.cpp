/*
 * Wraps POSIX file calls so that failures come back as error values holding the operation, the
 * path and the system's text. Failed system calls go through OsError, which attaches the
 * ErrNotExist sentinel for ENOENT, so callers can tell a missing file from other failures without
 * parsing text.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace zumira::platform {
base::Error OsError(std::string_view op, const std::string& path, int err) {
  std::string msg = std::string(op) + " " + path + ": " + std::strerror(err);
  if (err == ENOENT) return base::Error(msg, {ErrNotExist()});
  return base::Error(msg);
}

const base::Error& ErrNotExist() {
  static const base::Error e = base::Error::Sentinel("file does not exist");
  return e;
}

base::Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(OsError("open", path, errno));
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return base::Fail(OsError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

base::Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return base::Ok();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::Error("mkdir " + path + ": not a directory"));
  }
  // Parents come first: "a/b/c" recurses through "a/b" and "a" to ".", which exists, and the
  // directories are then made on the way back.
  std::string parent = Dir(path);
  if (parent != path) {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
  // EEXIST is accepted because another process may create the directory between the stat above and
  // this call.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return base::Fail(OsError("mkdir", path, errno));
  return base::Ok();
}

base::Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::Fail(OsError("remove", path, errno));
  return base::Ok();
}

base::Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // ENOTDIR means that a parent in the path is itself a file, as in "notes.txt/x", so nothing can
  // exist there.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return base::Fail(OsError("stat", path, errno));
}

}  // namespace zumira::platform
