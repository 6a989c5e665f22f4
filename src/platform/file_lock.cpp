#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/write_access.h"

namespace zumira::platform {
namespace {

// flock excludes open file descriptions, not processes: two descriptors of one process would
// block each other. So the process keeps one descriptor per lock file and counts its holders.
struct Held {
  std::thread::id owner;
  int depth = 0;
  int fd = -1;
};

struct Registry {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Held> held;
};

Registry& registry() {
  static Registry r;
  return r;
}

base::Error LockError(const std::string& key, int err) {
  return base::Error("lock " + key + ": " + std::strerror(err));
}

base::Error ForeignLockError(const std::string& key, std::string_view why) {
  return base::MakeError("拒绝使用锁文件 %s：%s；确认无误后可删除它", key, why);
}

// Who may have made a lock file that is used as it is: this user, or root.
bool TrustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Opens the lock file of `file` (`key`) without following a link or blocking on a FIFO, and takes
// its lock. A link, anything but a regular file, or a file of another user is refused naming the
// lock file; a directory the user may not write, naming the file the lock was for.
base::Result<int> OpenAndLock(const std::string& file, const std::string& key) {
  const std::string dir = Dir(file);
  struct stat st {};
  // A directory the user made read-only gets no new lock file, not even from root.
  if (::lstat(key.c_str(), &st) != 0 && ::stat(dir.c_str(), &st) == 0 && !ModeAllowsWrite(st)) {
    return base::Fail(ReadOnlyDirError(file, dir));
  }
  // Read-only is enough for flock, so a lock file made by root stays usable.
  int fd = ::open(key.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return base::Fail(ForeignLockError(key, "它是符号链接"));
    if (err == EACCES || err == EROFS || err == EPERM) return base::Fail(ReadOnlyDirError(file, dir));
    return base::Fail(LockError(key, err));
  }
  auto refuse = [&](base::Error e) {
    ::close(fd);
    return base::Fail(std::move(e));
  };
  if (::fstat(fd, &st) != 0) return refuse(LockError(key, errno));
  if (!S_ISREG(st.st_mode)) return refuse(ForeignLockError(key, "它不是普通文件"));
  if (!TrustedOwner(st.st_uid)) {
    return refuse(ForeignLockError(key, base::Format("它属于其他用户（uid %d）", st.st_uid)));
  }
  // The descriptor is the file itself (no link was followed), so the mode change stays on it.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0644) (void)::fchmod(fd, 0644);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return refuse(LockError(key, errno));
  }
  return fd;
}

}  // namespace

std::string LockFilePath(const std::string& path) {
  std::string target = LinkTarget(path);
  if (auto abs = Abs(target)) target = *abs;
  return target + ".lock";
}

base::Result<FileLock> FileLock::Acquire(const std::string& path) {
  std::string key = LockFilePath(path);
  Registry& r = registry();
  std::unique_lock lk(r.mu);
  const auto self = std::this_thread::get_id();
  while (true) {
    auto it = r.held.find(key);
    if (it == r.held.end()) break;
    if (it->second.owner == self) {
      ++it->second.depth;
      return FileLock(key);
    }
    r.cv.wait(lk);
  }
  r.held[key] = Held{self, 1, -1};  // reserved: other threads wait while this one locks
  lk.unlock();
  const std::string file = key.substr(0, key.size() - std::string_view(".lock").size());
  base::Result<int> fd = OpenAndLock(file, key);
  lk.lock();
  if (!fd) {
    r.held.erase(key);
    r.cv.notify_all();
    return base::Fail(fd.error());
  }
  r.held[key].fd = *fd;
  return FileLock(key);
}

FileLock::FileLock(FileLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (key_.empty()) return;
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.held.find(key_);
  key_.clear();
  if (it == r.held.end() || --it->second.depth > 0) return;
  ::flock(it->second.fd, LOCK_UN);
  ::close(it->second.fd);
  r.held.erase(it);
  r.cv.notify_all();
}

}  // namespace zumira::platform
