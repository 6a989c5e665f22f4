/*
 * Parses a request head from pieces of any size. Feed cuts the input into lines, keeping an
 * unfinished one in partial_ between calls, and passes each complete line to Line, which takes the
 * request line first and header fields after it. An empty line then ends the head, and whatever
 * follows it is kept in rest_ for the body. Every refusal goes through Fail, which makes the step
 * final, so request_ is only complete once the step is kDone.
 */
#include "net/server/http_head.h"

#include <cstring>

#include "base/strings.h"

namespace zumira::net::server {
namespace {

bool IsTokenChar(unsigned char c) {
  // strchr also matches the terminating zero of its string, so a zero byte has to be excluded
  // first.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Turns "/a%20b" into "/a b" and leaves '+' alone. It fails on an escape with fewer than two hex
// digits after the '%', as in "%2" or "%zz", and out then holds the part decoded so far.
bool PercentDecode(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    int hi = i + 2 < s.size() ? base::HexDigitValue(s[i + 1]) : -1;
    int lo = hi >= 0 ? base::HexDigitValue(s[i + 2]) : -1;
    if (lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string httpRequest::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v ? *v : "";
}

bool httpRequest::Has(std::string_view name) const { return FindHeader(headers, name) != nullptr; }

headReader::Step headReader::Fail(Step s, std::string why) {
  problem_ = std::move(why);
  partial_.clear();
  return step_ = s;
}

headReader::Step headReader::Feed(std::string_view bytes) {
  // Input that arrives after the head is complete still belongs to the body, so it is kept.
  if (step_ == Step::kDone) rest_.append(bytes);
  if (step_ != Step::kMore) return step_;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    // Counts the unfinished line as well, so a head without any newline cannot grow past the cap.
    // Blank lines before the request count too.
    if (used_ + partial_.size() + take > limits_.max_bytes) return Fail(Step::kTooLarge, "request head too large");
    partial_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (nl == std::string_view::npos) break;
    used_ += partial_.size();
    std::string line = std::move(partial_);
    partial_.clear();
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Step s = Line(line); s != Step::kMore) {
      if (s == Step::kDone) rest_.assign(bytes);
      return s;
    }
  }
  return Step::kMore;
}

headReader::Step headReader::Line(std::string_view line) {
  if (!have_request_line_) {
    if (line.empty()) return Step::kMore;  // blank lines before a request are allowed
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are required. In "GET /a?b HTTP/1.1" they are at 3 and 8, which gives the
    // target "/a?b".
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
      return Fail(Step::kMalformed, "malformed request line");
    }
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = line.substr(sp2 + 1);
    if (!IsToken(method)) return Fail(Step::kMalformed, "malformed method");
    if (target.empty() || target.front() != '/') return Fail(Step::kMalformed, "malformed request target");
    for (unsigned char c : target) {
      if (c <= 0x20 || c == 0x7f) return Fail(Step::kMalformed, "malformed request target");
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return Fail(Step::kMalformed, "unsupported HTTP version");
    request_.method = method;
    request_.target = target;
    request_.version = version;
    // Only the part before '?' is decoded, after the split, so an escaped "%3F" stays in the path
    // and does not start a query.
    if (!PercentDecode(target.substr(0, target.find('?')), request_.path)) {
      return Fail(Step::kMalformed, "malformed escape in path");
    }
    have_request_line_ = true;
    return Step::kMore;
  }
  if (line.empty()) return step_ = Step::kDone;
  if (request_.headers.size() >= limits_.max_fields) return Fail(Step::kTooLarge, "too many header fields");
  size_t colon = line.find(':');
  // The name must be a token right up to the colon, so "Host : x" and continuation lines that
  // start with a blank are refused.
  if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
    return Fail(Step::kMalformed, "malformed header line");
  }
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return Fail(Step::kMalformed, "control character in header value");
  }
  request_.headers.emplace_back(line.substr(0, colon), value);
  return Step::kMore;
}

}  // namespace zumira::net::server
