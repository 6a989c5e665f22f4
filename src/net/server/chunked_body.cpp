#include "net/server/chunked_body.h"

#include <algorithm>

namespace zumira::net::server {
namespace {

constexpr size_t kMaxLine = 4096;         // a size line with its extensions, or a trailer line
constexpr size_t kMaxTrailer = 16 << 10;  // all trailer lines together
constexpr size_t kMaxSizeDigits = 15;     // keeps a chunk size well inside 64 bits

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

chunkedDecoder::Step chunkedDecoder::Feed(std::string_view bytes, std::string& out) {
  while (step_ == Step::more && !bytes.empty()) {
    if (state_ == State::data) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size()));
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      left_ -= n;
      if (left_ == 0) state_ = State::dataEnd;
      continue;
    }
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (line_.size() + take > kMaxLine) return step_ = Step::malformed;
    line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (nl == std::string_view::npos) break;
    std::string line = std::move(line_);
    line_.clear();
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    step_ = Line(line);
  }
  return step_;
}

chunkedDecoder::Step chunkedDecoder::Line(std::string_view line) {
  switch (state_) {
    case State::size: {
      size_t digits = 0;
      uint64_t size = 0;
      for (; digits < line.size() && Unhex(line[digits]) >= 0; ++digits) {
        if (digits == kMaxSizeDigits) return Step::malformed;
        size = size * 16 + static_cast<uint64_t>(Unhex(line[digits]));
      }
      if (digits == 0) return Step::malformed;
      std::string_view after = line.substr(digits);
      while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
      if (!after.empty() && after.front() != ';') return Step::malformed;
      left_ = size;
      state_ = size == 0 ? State::trailer : State::data;
      return Step::more;
    }
    case State::dataEnd:
      if (!line.empty()) return Step::malformed;
      state_ = State::size;
      return Step::more;
    case State::trailer:
      if (line.empty()) return Step::done;
      trailer_bytes_ += line.size() + 2;
      return trailer_bytes_ > kMaxTrailer ? Step::malformed : Step::more;
    case State::data: break;
  }
  return Step::malformed;
}

}  // namespace zumira::net::server
