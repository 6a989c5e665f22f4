#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace zumira::platform {
namespace {

base::Error OsError(std::string_view op, const std::string& path, int err) {
  std::string msg = std::string(op) + " " + path + ": " + std::strerror(err);
  if (err == ENOENT) return base::Error(msg, {ErrNotExist()});
  return base::Error(msg);
}

// The file a chain of symbolic links ends at (which need not exist yet); path itself when it is
// no link. Renaming over a link would replace the link instead of updating the file it names.
std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[4096];
    ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) == sizeof buf) break;
    std::string link(buf, static_cast<size_t>(n));
    target = link.front() == '/' ? link : Join(Dir(target), link);
  }
  return target;
}

}  // namespace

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

base::Status WriteFileAtomic(const std::string& link_path, std::string_view data, mode_t mode) {
  const std::string path = FollowLinks(link_path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return base::Fail(OsError("open", tmp, errno));
  ::fchmod(fd, mode);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return base::Fail(OsError("write", tmp, err));
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::Fail(OsError("write", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::Fail(OsError("rename", path, err));
  }
  return base::Ok();
}

base::Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return base::Ok();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::Error("mkdir " + path + ": not a directory"));
  }
  std::string parent = Dir(path);
  if (parent != path) {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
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
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return base::Fail(OsError("stat", path, errno));
}

}  // namespace zumira::platform
