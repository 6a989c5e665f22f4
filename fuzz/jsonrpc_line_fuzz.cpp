// The JSON-RPC line reader gives the same lines whatever the chunking, and every line decodes or
// fails cleanly: the first bytes of the input choose the cut points, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/line_reader.h"

namespace {

using zumira::fuzz::Check;

std::vector<std::string> Read(std::string_view text, const std::vector<size_t>& cuts) {
  zumira::mcpbridge::JsonRpcLineReader r;
  std::vector<std::string> lines;
  auto drain = [&] {
    while (auto l = r.Next()) lines.push_back(std::move(*l));
  };
  zumira::fuzz::FeedPieces(text, cuts, [&](std::string_view piece) {
    r.Feed(piece);
    drain();
  });
  r.Finish();
  drain();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto in = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 8);
  if (!in) return 0;
  auto whole = Read(in->text, {});
  Check(Read(in->text, in->cuts) == whole, "lines depend on the chunking");
  for (const auto& line : whole) {
    Check(line.find('\n') == std::string::npos, "line holds a line feed");
    Check(line.empty() || line.back() != '\r', "line ends in a carriage return");
    auto env = zumira::mcpbridge::decodeJSONRPCEnvelope(line);
    if (env) (void)zumira::mcpbridge::envelopeOutcome(std::move(*env));
  }
  return 0;
}
