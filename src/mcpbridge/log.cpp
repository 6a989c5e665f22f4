/*
 * Appends records of MCP calls to one log file. mcpLogWriter opens the file once and keeps the
 * descriptor for the life of the process; a negative one means that nothing is written. The call
 * loggers shape the text, and mcpLogLine writes it under a single mutex so that records of
 * different threads do not mix.
 */
#include "mcpbridge/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/strings.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::mcpbridge {
namespace {

std::mutex& logMutex() {
  static std::mutex mu;
  return mu;
}

std::string serverLabel(std::string_view server) {
  std::string s = base::Trim(server);
  return s.empty() ? "mcp" : s;
}

}  // namespace

base::Result<std::string> mcpLogPath() {
  auto home = platform::HomeDir();
  if (!home) return base::Fail(home.error());
  return platform::Join(*home, ".zumira/logs/mcp.log");
}

int mcpLogWriter() {
  static int fd = -1;
  static std::once_flag once;
  std::call_once(once, [] {
    auto path = mcpLogPath();
    // After a failure fd stays -1, and call_once does not run this again, so logging is off until
    // the process ends.
    if (!path) return;
    (void)platform::MkdirAll(platform::Dir(*path), 0755);
    // The log holds coordinates and orders: private, also when an older run made it 0644.
    fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    // The mode given to open applies just to a newly created file, so an existing one is checked
    // here. Masking with 0700 keeps the owner's bits: 0644 becomes 0600.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
      ::fchmod(fd, st.st_mode & 0700);
    }
  });
  return fd;
}

std::string rfc3339Local(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off first so that division and remainder work on a positive number: 19800
  // seconds gives +05:30, -12600 gives -03:30.
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

void mcpLogLine(std::string_view message, std::string_view tail) {
  int fd = mcpLogWriter();
  if (fd < 0) return;
  std::lock_guard lock(logMutex());
  std::string head = base::Format("%s [mcp] %s", rfc3339Local(std::time(nullptr)), message);
  iovec parts[3] = {
      {head.data(), head.size()}, {const_cast<char*>(tail.data()), tail.size()}, {const_cast<char*>("\n"), 1}};
  size_t first = 0;
  while (first < 3) {
    ssize_t n = ::writev(fd, parts + first, static_cast<int>(3 - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A write may stop part way. With parts of 10, 100 and 1 bytes and 30 written, the first part
    // is used up and the second moves on by 20, leaving 80. An empty tail is stepped over by the
    // same test.
    auto done = static_cast<size_t>(n);
    while (first < 3 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (first < 3) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
}

void logMCPCallBefore(std::string_view server, std::string_view tool, std::string_view args) {
  std::string a = base::Trim(args);
  if (a.empty() || a == "null") a = "{}";
  mcpLog("call server=%s tool=%s args=%s", serverLabel(server), tool, a);
}

void logMCPCallAfter(std::string_view server, std::string_view tool, std::string_view result,
                     const std::optional<base::Error>& err) {
  if (err) {
    mcpLog("result server=%s tool=%s error=%v", serverLabel(server), tool, *err);
    return;
  }
  // Checked before formatting, so no text is built when the log is off; the result goes along as
  // the tail and is not copied.
  if (mcpLogWriter() < 0) return;
  mcpLogLine(base::Format("result server=%s tool=%s body=", serverLabel(server), tool), result);
}

}  // namespace zumira::mcpbridge
