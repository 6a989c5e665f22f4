// Whole-file replacement through a temporary file and a rename.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/fd_write.h"
#include "base/format.h"
#include "base/strings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/write_access.h"

namespace zumira::platform {
namespace {

// Temporary files are named "<file>.zumira-tmp-<pid>-<16 random hex digits>": the pid tells the
// clean-up whether the writer still runs, the random part keeps the name from being guessed and
// taken first. Earlier versions used "<file>.tmp-<pid>".
constexpr std::string_view kTempInfix = ".zumira-tmp-";
constexpr std::string_view kOldTempInfix = ".tmp-";
constexpr int kTempAttempts = 16;

bool ProcessGone(std::string_view digits) {
  auto pid = base::ParseDecimalInt64(digits);
  if (!pid || *pid <= 0 || *pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
}

// The writer's pid of a temporary file of `base`, or "" when name is none.
std::string_view TempOwner(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return {};
  std::string_view rest = name.substr(base.size());
  if (rest.starts_with(kTempInfix)) {
    rest.remove_prefix(kTempInfix.size());
    size_t dash = rest.find('-');
    return dash == std::string_view::npos ? std::string_view() : rest.substr(0, dash);
  }
  if (rest.starts_with(kOldTempInfix)) return rest.substr(kOldTempInfix.size());
  return {};
}

// A regular file of this user, not reached through a link: what a writer of ours leaves.
bool OwnLeftover(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Removes the temporary files of base that this user's writers left and whose writer has ended.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    std::string_view owner = TempOwner(e->d_name, base);
    if (owner.empty() || !ProcessGone(owner) || !OwnLeftover(::dirfd(d), e->d_name)) continue;
    (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string RandomHex() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  static std::atomic<unsigned> counter{0};  // still distinct should the system give no randomness
  if (got < sizeof bytes) bytes[0] ^= static_cast<unsigned char>(++counter);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Creates a new temporary file beside path, exclusively, under a name nobody could have
// guessed; a name that exists already is passed over for another.
base::Result<std::pair<int, std::string>> CreateTemp(const std::string& path) {
  int err = EEXIST;
  for (int i = 0; i < kTempAttempts && err == EEXIST; ++i) {
    std::string tmp = path + std::string(kTempInfix) + std::to_string(::getpid()) + "-" + RandomHex();
    // 0600 until the text is complete, so a secret is never readable by others on the way.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    err = errno;
  }
  if (err == EACCES || err == EROFS || err == EPERM) return base::Fail(ReadOnlyDirError(path, Dir(path)));
  return base::Fail(OsError("open", path + std::string(kTempInfix) + "*", err));
}

base::Error OwnerError(const std::string& path) {
  return base::MakeError("拒绝写入 %s：无法保留文件的所有者与属组（文件未改动）", path);
}

base::Status Replace(const std::string& link_path, std::string_view data, mode_t mode, bool keep_mode) {
  const std::string path = LinkTarget(link_path);
  const std::string dir = Dir(path);
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return base::Fail(OsError("stat", path, errno));
  if (auto st = CheckWritable(path); !st) return st;
  if (exists && keep_mode) mode = old.st_mode & 07777;
  RemoveStaleTemps(dir, Base(path));

  auto created = CreateTemp(path);
  if (!created) return base::Fail(created.error());
  int fd = created->first;
  const std::string tmp = std::move(created->second);
  auto fail = [&](base::Error e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return base::Fail(std::move(e));
  };
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    uid_t uid = old.st_uid == ::geteuid() ? static_cast<uid_t>(-1) : old.st_uid;
    gid_t gid = old.st_gid == ::getegid() ? static_cast<gid_t>(-1) : old.st_gid;
    if (::fchown(fd, uid, gid) != 0) return fail(OwnerError(path));
  }
  if (::fchmod(fd, mode) != 0) return fail(OsError("chmod", tmp, errno));
  if (!base::WriteAll(fd, data) || ::fsync(fd) != 0) return fail(OsError("write", tmp, errno));
  if (::close(fd) != 0) {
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

}  // namespace

std::string LinkTarget(const std::string& path) {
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

base::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return Replace(path, data, mode, true);
}

base::Status WritePrivateFile(const std::string& path, std::string_view data) {
  return Replace(path, data, 0600, false);
}

}  // namespace zumira::platform
