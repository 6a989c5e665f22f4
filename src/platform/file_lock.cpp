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

// Opens and locks the lock file; -1 with errno set on failure.
int OpenAndLock(const std::string& key) {
  // Read-only is enough for flock, so a lock file made by another user (root) stays usable.
  int fd = ::open(key.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0644) ::fchmod(fd, 0644);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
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
  const std::string dir = Dir(file);
  int fd = -1, err = 0;
  struct stat st {};
  // A directory the user made read-only gets no new lock file, not even from root.
  if (::lstat(key.c_str(), &st) != 0 && ::stat(dir.c_str(), &st) == 0 && !ModeAllowsWrite(st)) {
    err = EACCES;
  } else {
    fd = OpenAndLock(key);
    err = errno;
  }
  lk.lock();
  if (fd < 0) {
    r.held.erase(key);
    r.cv.notify_all();
    if (err == EACCES || err == EROFS || err == EPERM) return base::Fail(ReadOnlyDirError(file, dir));
    return base::Fail(LockError(key, err));
  }
  r.held[key].fd = fd;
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
