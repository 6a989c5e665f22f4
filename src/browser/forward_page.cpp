/*
 * Writes a small HTML page that forwards to a target address and offers the page's file URL for
 * opening. Create makes a private directory, then the object that owns it, then the file, and
 * returns the first error it meets. The page lives as long as its object, so the owner must keep
 * it until the browser has read the file.
 */
#include "browser/forward_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"

namespace zumira::browser {
namespace {

std::string escapeHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

base::Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Fail(std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace

std::string forwardPageHTML(const std::string& target) {
  std::string t = escapeHTML(target);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         t +
         "\"><title>岚栖登录</title></head>\n"
         "<body><p>正在打开登录页面…如未跳转，请<a href=\"" +
         t + "\">点击这里</a>。</p></body></html>\n";
}

base::Result<std::unique_ptr<ForwardPage>> ForwardPage::Create(const std::string& target) {
  std::string base = base::Getenv("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string tmpl = base + "/zumira-login-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return base::Fail(base::Format("创建登录页面失败: %s: %s", tmpl, std::strerror(errno)));
  }
  // The object owns the directory from here, so each failing return below removes it, with any
  // file made, through the destructor.
  std::unique_ptr<ForwardPage> page(new ForwardPage(tmpl, tmpl + "/login.html"));
  int fd = ::open(page->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::Format("创建登录页面失败: %s: %s", page->path_, std::strerror(errno)));
  base::Status written = writeAll(fd, forwardPageHTML(target));
  // The file is closed even after a failed write, whose error is then kept over one from close.
  if (::close(fd) != 0 && written) written = base::Fail(std::strerror(errno));
  if (!written) return base::Fail(base::Format("创建登录页面失败: %s: %v", page->path_, written.error()));
  return page;
}

ForwardPage::~ForwardPage() {
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

std::string ForwardPage::URL() const {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned bytes keep isalnum defined and the shift inside the hex table: a space (0x20) gives
  // %20.
  for (unsigned char c : path_) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace zumira::browser
