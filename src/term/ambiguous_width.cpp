/*
 * Decides once per process whether ambiguous characters count as one cell or two. ProcessWidths
 * keeps the answer of DecideWide, which goes by the environment variable first, then by what the
 * standard streams are, and last by ProbeAmbiguousCells. The probe draws one character and, after
 * each read, has ReportedColumn search all bytes received so far for the cursor report.
 */
#include "term/ambiguous_width.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/environ.h"
#include "base/fd_write.h"
#include "base/strings.h"

namespace zumira::term {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{150};

// The column of the last complete "ESC [ row ; col R" in buf, if any.
std::optional<int> ReportedColumn(std::string_view buf) {
  // Searching backwards lets the latest complete report win over earlier input. At 0 the loop must
  // end by hand, since `at - 1` would wrap and start the search over.
  for (size_t at = buf.rfind("\x1b["); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : buf.rfind("\x1b[", at - 1)) {
    size_t end = buf.find('R', at);
    if (end == std::string_view::npos) continue;
    std::string_view body = buf.substr(at + 2, end - at - 2);
    size_t semi = body.find(';');
    if (semi == std::string_view::npos || semi == 0 || semi + 1 == body.size()) continue;
    int col = 0;
    bool digits = true;
    for (char c : body.substr(semi + 1)) {
      // The limit is tested before multiplying, so col stays at or below 100009 and cannot
      // overflow.
      if (c < '0' || c > '9' || col > 10000) {
        digits = false;
        break;
      }
      col = col * 10 + (c - '0');
    }
    if (digits) return col;
  }
  return std::nullopt;
}

bool DecideWide() {
  std::string forced = base::ToLowerASCII(base::Trim(base::Getenv("ZUMIRA_AMBIGUOUS_WIDTH")));
  if (forced == "narrow") return false;
  if (forced == "wide") return true;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return true;
  // A process in the background would be stopped by changing the terminal's mode.
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
  return ProbeAmbiguousCells(STDIN_FILENO, STDOUT_FILENO, kProbeLimit).value_or(1) == 2;
}

}  // namespace

std::optional<int> ProbeAmbiguousCells(int in_fd, int out_fd, std::chrono::milliseconds limit) {
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) return std::nullopt;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0 a read returns at once, leaving all waiting to poll and its deadline.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) return std::nullopt;

  (void)base::WriteAll(out_fd, "\r\xC2\xB7\x1b[6n");  // U+00B7 MIDDLE DOT
  std::string got;
  std::optional<int> col;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!col) {
    // Recomputed each round, so signals and partial replies do not lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in_fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[64];
    ssize_t r = ::read(in_fd, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
    col = ReportedColumn(got);
  }
  (void)base::WriteAll(out_fd, "\r\x1b[K");
  ::tcsetattr(in_fd, TCSANOW, &saved);
  // Drawing began at column 1: column 2 means one cell, 3 means two.
  if (!col || *col < 2 || *col > 3) return std::nullopt;
  return *col - 1;
}

WidthOptions ProcessWidths() {
  static const WidthOptions decided{DecideWide()};
  return decided;
}

}  // namespace zumira::term
