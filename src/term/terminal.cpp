/*
 * Wraps the termios and ioctl calls on a terminal descriptor, reporting a failed call with errno's
 * text. Enter keeps the mode it found in saved_, which also marks raw mode as on, and Restore uses
 * that copy up.
 */
#include "term/terminal.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "base/fd_write.h"

namespace zumira::term {

namespace {

base::Error SystemError(std::string_view what) { return base::Error(std::string(what) + ": " + strerror(errno)); }

}  // namespace

base::Status RawMode::Enter(int fd) {
  // A second Enter must not read the mode again: it would save the raw mode as the earlier one.
  if (saved_) return base::Ok();
  termios t{};
  if (tcgetattr(fd, &t) != 0) return base::Fail(SystemError("terminal mode"));
  termios raw = t;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return base::Fail(SystemError("raw terminal mode"));
  fd_ = fd;
  saved_ = t;
  return base::Ok();
}

base::Status RawMode::Restore() {
  if (!saved_) return base::Ok();
  termios t = *saved_;
  // Cleared before the call, so a failed restore is reported once and the destructor does not try
  // it again.
  saved_.reset();
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return base::Fail(SystemError("restoring the terminal mode"));
  return base::Ok();
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

base::Result<std::pair<int, int>> WindowSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return base::Fail(SystemError("terminal size"));
  // The call can succeed with zeros when the terminal's size was never set.
  if (ws.ws_col == 0 || ws.ws_row == 0) return base::Fail("terminal size: unknown");
  return std::pair<int, int>{ws.ws_col, ws.ws_row};
}

base::Status WriteAll(int fd, std::string_view data) {
  if (!base::WriteAll(fd, data)) return base::Fail(SystemError("terminal output"));
  return base::Ok();
}

}  // namespace zumira::term
