// The MCP event-stream reader gives the same events, and the same reply for a request id, whatever
// the chunking: the first bytes choose the request id and the cut points, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  size_t from = 0;
  for (size_t cut : cuts) {
    r.Feed(text.substr(from, cut - from), take);
    from = cut;
  }
  r.Feed(text.substr(from), take);
  r.Finish(take);
  return out;
}

// The outcome of reading a reply: "ok:" and the result text, or "err:" and the message.
std::string Reply(std::string_view text, const std::vector<size_t>& cuts, int64_t id) {
  zumira::mcpbridge::readResultSSE r(id);
  size_t from = 0;
  bool more = true;
  for (size_t cut : cuts) {
    if (more) more = r.Feed(text.substr(from, cut - from));
    from = cut;
  }
  if (more) r.Feed(text.substr(from));
  auto out = r.Finish();
  return out ? "ok:" + out->text : "err:" + out.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int64_t id = data[0] % 4;
  size_t ncuts = data[1] % 8;
  if (size < 2 + ncuts) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 2 + ncuts), size - 2 - ncuts);
  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    size_t room = text.size() - last;
    size_t cut = last + (room == 0 ? 0 : data[2 + i] % (room + 1));
    cuts.push_back(cut);
    last = cut;
  }
  auto whole = Events(text, {});
  if (Events(text, cuts) != whole) __builtin_trap();
  if (Reply(text, cuts, id) != Reply(text, {}, id)) __builtin_trap();
  return 0;
}
