// Decoding of a request body sent with "Transfer-Encoding: chunked", incrementally, as its bytes
// arrive. Chunk extensions are skipped and trailer fields dropped; both are bounded in size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zumira::net::server {

class chunkedDecoder {
 public:
  enum class Step { kMore, kDone, kMalformed };

  // Appends the chunk data found in bytes to out. Bytes after the last chunk are ignored.
  Step Feed(std::string_view bytes, std::string& out);

 private:
  enum class State { kSize, kData, kDataEnd, kTrailer };
  Step Line(std::string_view line);

  State state_ = State::kSize;
  Step step_ = Step::kMore;
  std::string line_;   // the current size, data-end or trailer line
  uint64_t left_ = 0;  // data bytes left in the current chunk
  size_t trailer_bytes_ = 0;
};

}  // namespace zumira::net::server
