// An exclusive lock that serialises read-modify-write of one file between processes: flock on
// "<file>.lock" beside the file (beside the file a symbolic link names).
#pragma once

#include <string>

#include "base/result.h"

namespace zumira::platform {

// Held from Acquire until destruction. A thread that already holds the lock for the same file
// gets it again at once (the outer holder releases it), so a save inside a locked update does not
// wait for itself; other threads of the process wait like other processes.
class FileLock {
 public:
  // Blocks until the lock is held. Fails (naming the file) when the lock file cannot be opened,
  // e.g. in a directory the user may not write; fails at once, naming the lock file, when that is
  // a symbolic link, not a regular file, or a file of another user than this one or root.
  static base::Result<FileLock> Acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::string key) : key_(std::move(key)) {}
  void Release();
  std::string key_;  // the lock file's path; empty once moved from
};

// The name of the lock file for path (links followed).
std::string LockFilePath(const std::string& path);

}  // namespace zumira::platform
