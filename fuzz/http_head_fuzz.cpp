// The loopback server's request-head reader on arbitrary bytes: it never crashes, never keeps more
// than its caps, and its answer does not depend on how the bytes are cut into reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/server/http_head.h"

namespace {

using zumira::fuzz::Check;
using zumira::net::server::headLimits;
using zumira::net::server::headReader;

constexpr headLimits kLimits{512, 8};  // small, so that the caps are reached often

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto in = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 6);
  if (!in) return 0;

  headReader whole(kLimits);
  whole.Feed(in->text);
  headReader cut(kLimits);
  zumira::fuzz::FeedPieces(in->text, in->cuts, [&](std::string_view piece) { cut.Feed(piece); });

  Check(whole.step() == cut.step(), "answer depends on the cuts");
  if (whole.step() != headReader::Step::kDone) return 0;
  const auto& req = whole.request();
  Check(req.headers == cut.request().headers && req.target == cut.request().target, "request depends on the cuts");
  Check(whole.rest() == cut.rest(), "rest depends on the cuts");
  Check(req.headers.size() <= kLimits.max_fields, "too many fields kept");
  Check(in->text.size() - whole.rest().size() <= kLimits.max_bytes, "head longer than its cap");
  Check(in->text.ends_with(whole.rest()), "rest is not the tail of the input");
  Check(!req.target.empty() && req.target[0] == '/', "target is not a path");
  for (const auto& [k, v] : req.headers) {
    for (unsigned char c : k + v) Check(c >= 0x20 || c == '\t', "control character in a field");
  }
  return 0;
}
