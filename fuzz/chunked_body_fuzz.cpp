// The chunked body decoder on arbitrary bytes: it never crashes, and what it decodes does not
// depend on how the bytes are cut into reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/server/chunked_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zumira::net::server::chunkedDecoder;
  if (size < 1) return 0;
  auto in = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 6);
  if (!in) return 0;
  chunkedDecoder whole;
  std::string a;
  auto step = whole.Feed(in->text, a);
  chunkedDecoder cut;
  std::string b;
  auto last = chunkedDecoder::Step::kMore;
  zumira::fuzz::FeedPieces(in->text, in->cuts, [&](std::string_view piece) { last = cut.Feed(piece, b); });
  zumira::fuzz::Check(step == last, "answer depends on the cuts");
  zumira::fuzz::Check(a == b, "data depends on the cuts");
  zumira::fuzz::Check(a.size() <= in->text.size(), "more data than input");
  return 0;
}
