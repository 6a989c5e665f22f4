// The chat stream parser on arbitrary bytes: it never crashes, the answer does not depend on how
// the stream is cut, and the fast event decoder agrees with the generic one on every payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "fuzz_support.h"
#include "model/chat_stream.h"
#include "model/stream_chunk.h"

namespace {

using namespace zumira::model;
using zumira::fuzz::Check;

struct Outcome {
  bool ok = false;
  std::string error;
  assistantMessage msg;
  std::vector<std::string> reasoning;
  bool operator==(const Outcome&) const = default;
};

Outcome Parse(std::string_view text, const std::vector<size_t>& cuts) {
  Outcome out;
  ChatStreamParser p([&](std::string_view r) { out.reasoning.emplace_back(r); });
  zumira::fuzz::FeedPieces(text, cuts, [&](std::string_view piece) { p.Feed(piece); });
  auto r = p.Finish();
  out.ok = r.has_value();
  if (r)
    out.msg = std::move(*r);
  else
    out.error = r.error().message();
  return out;
}

void CompareDecoders(std::string_view payload) {
  streamChunk fast, generic;
  bool fast_ok = decodeStreamChunk(payload, fast);
  bool generic_ok = decodeStreamChunkGeneric(payload, generic);
  if (fast.DuplicateMembers) return;  // which duplicate wins is the one point where they may differ
  // Nesting beyond the shared parser's limit is refused there and skipped by the scanner.
  if (!zumira::base::CheckJsonDepth(payload)) return;
  Check(fast_ok == generic_ok, "decoders disagree on success");
  Check(!fast_ok || (fast.Choices == generic.Choices && fast.Delta == generic.Delta), "decoders disagree on the chunk");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto in = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 6);
  if (!in) return 0;
  std::string_view text = in->text;

  // The whole input as one event payload, and every "data: " line's payload.
  CompareDecoders(text);
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.starts_with("data: ")) CompareDecoders(line.substr(6));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  Outcome whole = Parse(text, {});
  Check(Parse(text, in->cuts) == whole, "answer depends on the chunking");
  return 0;
}
