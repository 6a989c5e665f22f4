// The MCP event-stream reader gives the same events, and the same reply for a request id, whatever
// the chunking: the first bytes choose the request id and the cut points, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mcpbridge/sse_reader.h"
#include "mcpbridge/streamable.h"

namespace {

std::vector<std::string> Events(std::string_view text, const std::vector<size_t>& cuts) {
  zumira::mcpbridge::SseEventReader r;
  std::vector<std::string> out;
  auto take = [&](std::string_view ev) {
    out.emplace_back(ev);
    return true;
  };
  zumira::fuzz::FeedPieces(text, cuts, [&](std::string_view piece) { r.Feed(piece, take); });
  r.Finish(take);
  return out;
}

// The outcome of reading a reply: "ok:" and the result text, or "err:" and the message.
std::string Reply(std::string_view text, const std::vector<size_t>& cuts, int64_t id) {
  zumira::mcpbridge::readResultSSE r(id);
  bool more = true;  // false once the reply is complete: nothing more is fed
  zumira::fuzz::FeedPieces(text, cuts, [&](std::string_view piece) {
    if (more) more = r.Feed(piece);
  });
  auto out = r.Finish();
  return out ? "ok:" + out->text : "err:" + out.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zumira::fuzz::Check;
  if (size < 2) return 0;
  int64_t id = data[0] % 4;
  auto in = zumira::fuzz::TakeCuts(data + 2, size - 2, data[1] % 8);
  if (!in) return 0;
  Check(Events(in->text, in->cuts) == Events(in->text, {}), "events depend on the chunking");
  Check(Reply(in->text, in->cuts, id) == Reply(in->text, {}, id), "reply depends on the chunking");
  return 0;
}
