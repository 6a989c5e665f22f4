/*
 * Finds the home and working directories and does path arithmetic on text. The text helpers never
 * look at the file system, so links are not followed and a path need not exist. Join, Dir and Abs
 * give their results in the form Clean produces.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/environ.h"

namespace zumira::platform {

base::Result<std::string> HomeDir() {
  std::string home = base::Getenv("HOME");
  if (!home.empty()) return home;
  // An empty HOME counts as unset. The directory is copied out because getpwuid returns storage
  // that later calls may reuse.
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return base::Fail("$HOME is not defined");
}

base::Result<std::string> WorkingDir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE only means that the buffer is too small, so it is doubled (4096, then 8192) and the
    // call repeated.
    if (errno != ERANGE) return base::Fail(std::string("getwd: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string Join(std::string_view a, std::string_view b) {
  // Without this case, an empty a would turn the relative "b" into "/b".
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  return Clean(std::string(a) + "/" + std::string(b));
}

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    if (elem.empty() || elem == ".") {
      // skip
    } else if (elem == "..") {
      // A ".." cancels a preceding normal element. With none left it is kept in a relative path
      // and dropped at the root: "a/../../b" gives "../b", while "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(elem);
    } else {
      parts.push_back(elem);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the cut so that "/a" yields "/" and not an empty string, which Clean would
  // turn into ".".
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // The size test keeps "/" whole; "/usr/lib/" has lost its trailing slash by now and gives "lib".
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path.empty() ? "." : std::string(path);
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

base::Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  auto wd = WorkingDir();
  if (!wd) return base::Fail(wd.error());
  return Join(*wd, path);
}

}  // namespace zumira::platform
