// A page that sends the browser on to an address, for addresses that must not appear on a command
// line (any local user can read those): the browser is given the page's file instead.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace zumira::browser {

class ForwardPage {
 public:
  // Writes the page into a new private directory (mode 0700) under $TMPDIR, or /tmp, as a file
  // of mode 0600 that only this user can read.
  static base::Result<std::unique_ptr<ForwardPage>> Create(const std::string& target);
  // Removes the page and its directory.
  ~ForwardPage();
  ForwardPage(const ForwardPage&) = delete;
  ForwardPage& operator=(const ForwardPage&) = delete;

  const std::string& path() const { return path_; }
  // "file://" and the path, percent-encoded where needed.
  std::string URL() const;

 private:
  ForwardPage(std::string dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}
  std::string dir_;
  std::string path_;
};

// The page's text: an immediate refresh to target, and a link to it for a browser that blocks
// refreshes. target is escaped for HTML.
std::string forwardPageHTML(const std::string& target);

}  // namespace zumira::browser
