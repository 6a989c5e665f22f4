// The JSON-RPC line reader gives the same lines whatever the chunking, and every line decodes or
// fails cleanly: the first bytes of the input choose the cut points, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/line_reader.h"

namespace {

std::vector<std::string> Read(std::string_view text, const std::vector<size_t>& cuts) {
  zumira::mcpbridge::JsonRpcLineReader r;
  std::vector<std::string> lines;
  auto drain = [&] {
    while (auto l = r.Next()) lines.push_back(std::move(*l));
  };
  size_t from = 0;
  for (size_t cut : cuts) {
    r.Feed(text.substr(from, cut - from));
    drain();
    from = cut;
  }
  r.Feed(text.substr(from));
  drain();
  r.Finish();
  drain();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t ncuts = data[0] % 8;
  if (size < 1 + ncuts) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    size_t room = text.size() - last;
    size_t cut = last + (room == 0 ? 0 : data[1 + i] % (room + 1));
    cuts.push_back(cut);
    last = cut;
  }
  auto whole = Read(text, {});
  if (Read(text, cuts) != whole) __builtin_trap();
  for (const auto& line : whole) {
    if (line.find('\n') != std::string::npos) __builtin_trap();
    if (!line.empty() && line.back() == '\r') __builtin_trap();
    auto env = zumira::mcpbridge::decodeJSONRPCEnvelope(line);
    if (env) (void)zumira::mcpbridge::envelopeOutcome(std::move(*env));
  }
  return 0;
}
