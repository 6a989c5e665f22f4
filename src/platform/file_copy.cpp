/*
 * Reads file sizes and copies files through a temporary one. CopyFileAtomic fills, sets the mode
 * of, flushes and closes the temporary file before the rename makes it visible as dst. Each
 * failure before that removes it and leaves dst alone.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/fd_write.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::platform {

base::Result<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(OsError("stat", path, errno));
  return static_cast<int64_t>(st.st_size);
}

base::Status CopyFileAtomic(const std::string& src, const std::string& dst, mode_t mode) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Fail(OsError("open", src, errno));
  // The same directory keeps the rename within one file system. For "app" the name is ".app.tmp-"
  // plus six characters, which mkostemp writes into tmpl for the later unlink and rename.
  std::string tmpl = Join(Dir(dst), "." + Base(dst) + ".tmp-XXXXXX");
  int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return base::Fail(OsError("open", dst, err));
  }
  // Usable only while both descriptors are open. errno arrives as an argument, so the clean-up
  // calls cannot overwrite it.
  auto fail = [&](std::string_view op, const std::string& path, int err) {
    ::close(in);
    ::close(out);
    ::unlink(tmpl.c_str());
    return base::Fail(OsError(op, path, err));
  };
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read", src, errno);
    }
    if (n == 0) break;
    if (!base::WriteAll(out, std::string_view(buf, static_cast<size_t>(n)))) return fail("write", dst, errno);
  }
  // Sets the exact mode, since mkostemp creates the file as 0600 and fchmod ignores the umask.
  if (::fchmod(out, mode) != 0) return fail("chmod", dst, errno);
  // Flushed before the rename, so that dst does not come to name data still unwritten after a
  // crash.
  if (::fsync(out) != 0) return fail("write", dst, errno);
  ::close(in);
  if (::close(out) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return base::Fail(OsError("write", dst, err));
  }
  if (::rename(tmpl.c_str(), dst.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return base::Fail(OsError("rename", dst, err));
  }
  return base::Ok();
}

}  // namespace zumira::platform
