/*
 * Decodes a chunked body from input that may be split at any byte. Feed copies chunk data straight
 * to the output and gathers everything else in line_ until a newline, when Line checks it and
 * picks the next state. The cycle is size, data, data end, until a zero size leads to the trailer,
 * whose empty line ends the body.
 */
#include "net/server/chunked_body.h"

#include <algorithm>

#include "base/strings.h"

namespace zumira::net::server {
namespace {

constexpr size_t kMaxLine = 4096;         // a size line with its extensions, or a trailer line
constexpr size_t kMaxTrailer = 16 << 10;  // all trailer lines together
constexpr size_t kMaxSizeDigits = 15;     // keeps a chunk size well inside 64 bits

}  // namespace

chunkedDecoder::Step chunkedDecoder::Feed(std::string_view bytes, std::string& out) {
  while (step_ == Step::kMore && !bytes.empty()) {
    if (state_ == State::kData) {
      // left_ is above zero here, since a zero size goes to the trailer instead, so each pass
      // consumes something.
      size_t n = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size()));
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      left_ -= n;
      if (left_ == 0) state_ = State::kDataEnd;
      continue;
    }
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    // Checked before appending, so line_ stays within the cap even if no newline ever comes.
    if (line_.size() + take > kMaxLine) return step_ = Step::kMalformed;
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
    case State::kSize: {
      size_t digits = 0;
      uint64_t size = 0;
      for (; digits < line.size() && base::HexDigitValue(line[digits]) >= 0; ++digits) {
        // "1a;x" gives two digits and size 26; a 16th digit fails, leading zeros included.
        if (digits == kMaxSizeDigits) return Step::kMalformed;
        size = size * 16 + static_cast<uint64_t>(base::HexDigitValue(line[digits]));
      }
      if (digits == 0) return Step::kMalformed;
      std::string_view after = line.substr(digits);
      while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
      if (!after.empty() && after.front() != ';') return Step::kMalformed;
      left_ = size;
      state_ = size == 0 ? State::kTrailer : State::kData;
      return Step::kMore;
    }
    case State::kDataEnd:
      if (!line.empty()) return Step::kMalformed;
      state_ = State::kSize;
      return Step::kMore;
    case State::kTrailer:
      if (line.empty()) return Step::kDone;
      // Two more for the line end, even when it was a bare newline.
      trailer_bytes_ += line.size() + 2;
      return trailer_bytes_ > kMaxTrailer ? Step::kMalformed : Step::kMore;
    case State::kData: break;
  }
  return Step::kMalformed;
}

}  // namespace zumira::net::server
