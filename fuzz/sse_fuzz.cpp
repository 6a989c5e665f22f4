// The chat stream parser on arbitrary bytes: it never crashes, the answer does not depend on how
// the stream is cut, and the fast event decoder agrees with the generic one on every payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "model/chat_stream.h"
#include "model/stream_chunk.h"

namespace {

using namespace zumira::model;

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
  size_t from = 0;
  for (size_t cut : cuts) {
    p.Feed(text.substr(from, cut - from));
    from = cut;
  }
  p.Feed(text.substr(from));
  auto r = p.Finish();
  out.ok = r.has_value();
  if (r) out.msg = std::move(*r);
  else out.error = r.error().message();
  return out;
}

void CompareDecoders(std::string_view payload) {
  streamChunk fast, generic;
  bool fast_ok = decodeStreamChunk(payload, fast);
  bool generic_ok = decodeStreamChunkGeneric(payload, generic);
  if (fast.DuplicateMembers) return;  // which duplicate wins is the one point where they may differ
  // Nesting beyond the shared parser's limit is refused there and skipped by the scanner.
  if (!zumira::base::CheckJsonDepth(payload)) return;
  if (fast_ok != generic_ok) __builtin_trap();
  if (fast_ok && (fast.Choices != generic.Choices || !(fast.Delta == generic.Delta))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t ncuts = data[0] % 6;
  if (size < 1 + ncuts) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);

  // The whole input as one event payload, and every "data: " line's payload.
  CompareDecoders(text);
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.starts_with("data: ")) CompareDecoders(line.substr(6));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    size_t room = text.size() - last;
    size_t cut = last + (room == 0 ? 0 : data[1 + i] % (room + 1));
    cuts.push_back(cut);
    last = cut;
  }
  Outcome whole = Parse(text, {});
  if (!(Parse(text, cuts) == whole)) __builtin_trap();
  return 0;
}
