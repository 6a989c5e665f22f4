// Throughput of the chat stream parser on a 10 MB event stream fed in 64-byte network reads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/chat_stream.h"
#include "model/stream_chunk.h"

namespace {

using zumira::model::ChatStreamParser;

// A long synthetic event stream is built once and parsed repeatedly, either cut into small reads
// for ChatStreamParser or split into payloads for a single decoder. MakeStream supplies the bytes
// for both paths. Each path checks its result, because a parser that gave up early would look
// fast.
constexpr size_t kStreamBytes = 10 << 20;
constexpr size_t kReadSize = 64;

std::string Event(const std::string& delta) {
  return R"(data: {"id":"chatcmpl-9f3a","object":"chat.completion.chunk","created":1718000000,)"
         R"("model":"deepseek-reasoner","system_fingerprint":"fp_1","choices":[{"index":0,"delta":)" +
         delta + R"(,"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

// Events cycle through a few fragments, escapes and a surrogate pair included, until 10 MB.
std::string MakeStream(bool reasoning) {
  // These are JSON source text that Event pastes in unchanged, so each doubled backslash leaves an
  // escape for the parser to decode. The last entry is the surrogate pair for U+1F600.
  const std::vector<std::string> fragments = {"用户想要", "一杯拿铁，", "先查\\\"附近\\\"门店",
                                              "\\n然后",  "ok ",        "\\ud83d\\ude00"};
  std::string out;
  out.reserve(kStreamBytes + 512);
  for (size_t i = 0; out.size() < kStreamBytes; ++i) {
    const std::string& f = fragments[i % fragments.size()];
    out += Event(reasoning ? R"({"reasoning_content":")" + f + R"("})" : R"({"content":")" + f + R"("})");
  }
  out += "data: [DONE]\n\n";
  return out;
}

void Run(benchmark::State& state, const std::string& stream, bool expect_reasoning) {
  for (auto _ : state) {
    size_t seen = 0;
    ChatStreamParser parser([&](std::string_view whole) { seen = whole.size(); });
    for (size_t off = 0; off < stream.size(); off += kReadSize) {
      // Reads ignore event borders, so an event, an escape or a multi-byte character can be split
      // between two calls. The view avoids a copy, and substr shortens the last read if needed.
      parser.Feed(std::string_view(stream).substr(off, kReadSize));
    }
    auto answer = parser.Finish();
    // If no reasoning reached the callback, seen is still 0, which counts as a failure only where
    // reasoning is expected.
    if (!answer || (expect_reasoning && seen == 0)) state.SkipWithError("stream did not assemble");
    benchmark::DoNotOptimize(seen);
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

void BM_ChatStream_ReasoningEveryEvent(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count.
  static const std::string stream = MakeStream(true);
  Run(state, stream, true);
}
BENCHMARK(BM_ChatStream_ReasoningEveryEvent)->Unit(benchmark::kMillisecond);

void BM_ChatStream_ContentOnly(benchmark::State& state) {
  static const std::string stream = MakeStream(false);
  Run(state, stream, false);
}
BENCHMARK(BM_ChatStream_ContentOnly)->Unit(benchmark::kMillisecond);

// The two event decoders alone on the same payloads, for comparison.
template <bool (*Decode)(std::string_view, zumira::model::streamChunk&)>
void BM_DecodeEvents(benchmark::State& state) {
  static const std::vector<std::string> payloads = [] {
    std::vector<std::string> out;
    std::string s = MakeStream(true);
    for (size_t pos = 0; pos < s.size() && out.size() < 20000;) {
      size_t nl = s.find("\n\n", pos);
      // Drops the six characters of the data prefix and the blank line: with pos 0 and nl 200 it
      // takes 194 characters from 6, and the next event starts at 202.
      out.push_back(s.substr(pos + 6, nl - pos - 6));
      pos = nl + 2;
    }
    out.pop_back();  // [DONE]
    return out;
  }();
  // Counts payloads without prefixes and blank lines, unlike Run, which counts the whole stream.
  size_t bytes = 0;
  for (const auto& p : payloads) bytes += p.size();
  zumira::model::streamChunk chunk;
  for (auto _ : state) {
    for (const auto& p : payloads) {
      if (!Decode(p, chunk)) state.SkipWithError("payload did not decode");
      benchmark::DoNotOptimize(chunk);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DecodeEvents<zumira::model::decodeStreamChunk>)
    ->Name("BM_DecodeEvents/fast")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEvents<zumira::model::decodeStreamChunkGeneric>)
    ->Name("BM_DecodeEvents/generic_tree")
    ->Unit(benchmark::kMillisecond);

}  // namespace
