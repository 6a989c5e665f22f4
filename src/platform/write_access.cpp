/*
 * Decides from permission bits, without opening the file, whether a save to a path may go ahead.
 * CheckWritable resolves the link first, then puts the existing file and its directory through
 * ModeAllowsWrite, which picks the one class of bits that counts for the effective user. The error
 * builders word the refusals.
 */
#include "platform/write_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::platform {
namespace {

bool InGroup(gid_t gid) {
  // getgroups need not list the effective group, so it is compared on its own.
  if (::getegid() == gid) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = ::getgroups(n, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace

bool ModeAllowsWrite(const struct stat& st) {
  uid_t euid = ::geteuid();
  if (euid == 0) return (st.st_mode & 0222) != 0;
  // The first matching class decides alone: mode 0464 refuses a non-root owner even though the
  // group may write.
  if (st.st_uid == euid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

base::Error ReadOnlyFileError(const std::string& path) {
  return base::MakeError("拒绝写入 %s：当前用户对该文件没有写权限（文件未改动）", path);
}

base::Error ReadOnlyDirError(const std::string& path, const std::string& dir) {
  return base::MakeError("拒绝写入 %s：目录 %s 不可写（文件未改动）", path, dir);
}

base::Status CheckWritable(const std::string& link_path) {
  std::string path = LinkTarget(link_path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!ModeAllowsWrite(st)) return base::Fail(ReadOnlyFileError(path));
  } else if (errno != ENOENT) {
    // ENOENT falls through, so a new file is judged by its directory alone; other stat errors end
    // the check.
    return base::Fail(base::Error("stat " + path + ": " + std::strerror(errno)));
  }
  std::string dir = Dir(path);
  if (::stat(dir.c_str(), &st) == 0 && !ModeAllowsWrite(st)) return base::Fail(ReadOnlyDirError(path, dir));
  return base::Ok();
}

}  // namespace zumira::platform
