/*
 * Reads one secret line byte by byte, from a terminal or from a pipe or file. For a terminal, an
 * EchoOff object changes the settings before the prompt appears and puts them back on every
 * return, while the loop does the line editing that the terminal driver has stopped doing.
 * ReadLineFromFd leaves the descriptor's settings alone and shares only ReadByte and the size
 * limit.
 */
#include "cli/secret_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zumira::cli {
namespace {

// Restores the terminal's settings when it goes out of scope.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    ok_ = ::tcgetattr(fd_, &saved_) == 0;
    if (!ok_) return;
    termios raw = saved_;
    // Without ISIG, Ctrl+C arrives as byte 0x03 instead of a signal that could end the process
    // before the destructor runs; without ICANON, bytes arrive before Enter is pressed.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ok_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~EchoOff() {
    // ok_ is true only after both calls in the constructor succeeded, so saved_ holds settings
    // that were really read.
    if (ok_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  termios saved_{};
  bool ok_ = false;
};

// Removes the last UTF-8 character.
void DropLastChar(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  // For "é" (C3 A9) the loop removes A9 and this removes the lead byte C3.
  if (!s.empty()) s.pop_back();
}

bool ReadByte(int fd, char& c) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

base::Result<std::string> ReadSecretLine(int fd, std::ostream& out, std::string_view prompt) {
  if (!::isatty(fd)) return base::Fail("标准输入不是终端");
  EchoOff guard(fd);
  if (!guard.ok()) return base::Fail("无法关闭终端回显");
  out << prompt;
  out.flush();
  std::string line;
  char c = 0;
  while (ReadByte(fd, c)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') return line;
    if (b == 0x03 || (b == 0x04 && line.empty())) return base::Fail("已取消");
    if (b == 0x7f || b == 0x08) {
      DropLastChar(line);
    } else if (b == 0x15) {
      line.clear();
    } else if (b >= 0x20 && line.size() < kMaxSecretBytes) {
      line += c;
    }
  }
  return base::Fail("已取消");
}

base::Result<std::string> ReadLineFromFd(int fd) {
  std::string line;
  char c = 0;
  while (ReadByte(fd, c)) {
    // Tested before the limit, so 4096 bytes followed by LF are accepted.
    if (c == '\n') break;
    if (line.size() >= kMaxSecretBytes) return base::Fail("输入过长");
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace zumira::cli
