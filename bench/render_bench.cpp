// Reply rendering on 1 MB replies: an ordinary mix of prose, JSON arrays and pipe tables, and
// replies built to make a rescanning implementation quadratic. All should cost about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "render/render.h"

namespace {

constexpr size_t kReplyBytes = 1 << 20;

std::string Repeat(const std::string& unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string Prose(size_t bytes) {
  return Repeat("岚栖咖啡为你推荐当季饮品，**燕麦拿铁**口感顺滑 [热门]。Prices may vary by store; see the table. ",
                bytes);
}

std::string JsonRows(int rows, int seed) {
  std::string out = "[";
  for (int i = 0; i < rows; ++i) {
    if (i) out += ",\n";
    out += R"({"id":)" + std::to_string(seed * 10000 + i) + R"(,"name":"燕麦拿铁)" + std::to_string(i % 7) +
           R"(","price":)" + std::to_string(18 + i % 13) + R"(.50,"status":"在售","tags":["热"]})";
  }
  return out + "]";
}

std::string PipeTable(int rows) {
  std::string out = "| 商品 | 杯型 | 价格 | 取餐码 |\n|---|:---:|---:|---|\n";
  for (int i = 0; i < rows; ++i) {
    out += "| 美式" + std::to_string(i) + " | 大杯 | ¥" + std::to_string(20 + i % 9) + " | " +
           (i % 3 ? "生成中" : "A" + std::to_string(i)) + " |\n";
  }
  return out;
}

// Ten 1,000-row JSON arrays (half fenced, half in running text), ten pipe tables, prose between.
const std::string& MixedReply() {
  static const std::string reply = [] {
    std::string out;
    for (int k = 0; k < 10; ++k) {
      out += Prose(12 << 10) + "\n";
      std::string rows = JsonRows(1000, k);
      out += k % 2 ? "```json\n" + rows + "\n```\n" : "门店商品如下：" + rows + "\n";
      out += PipeTable(120) + "\n";
    }
    return out + Prose(kReplyBytes > out.size() ? kReplyBytes - out.size() : 0);
  }();
  return reply;
}

void Render(benchmark::State& state, const std::string& reply) {
  size_t out = 0;
  for (auto _ : state) {
    std::string shown = zumira::render::formatDisplayContent(reply, 120);
    out = shown.size();
    benchmark::DoNotOptimize(shown);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.counters["in_KB"] = static_cast<double>(reply.size()) / 1024;
  state.counters["out_KB"] = static_cast<double>(out) / 1024;
}

void BM_Mixed(benchmark::State& state) { Render(state, MixedReply()); }

// 1 MB of "[": every bracket opens an array that never closes.
void BM_RunOfBrackets(benchmark::State& state) {
  static const std::string reply = std::string(kReplyBytes, '[');
  Render(state, reply);
}

// Fences that open a json block and never close it, each over an array that never closes.
void BM_UnclosedFences(benchmark::State& state) {
  static const std::string reply = Repeat("```json\n[{\"id\":1,\"name\":\"拿铁\",\"list\":[\n", kReplyBytes);
  Render(state, reply);
}

// 10,000 short fenced arrays with a little text between.
void BM_ShortFences(benchmark::State& state) {
  static const std::string reply = Repeat(
      "第几杯：\n```json\n[{\"id\":1,\"name\":\"拿铁\"}]\n```\n" + std::string(kReplyBytes / 10000 - 58, '.') + "\n",
      kReplyBytes);
  Render(state, reply);
}

// One valid array of objects nested some 150,000 levels deep, closed at the end.
void BM_DeepNesting(benchmark::State& state) {
  static const std::string reply = [] {
    std::string open = Repeat("[{\"a\":", kReplyBytes * 7 / 9);
    size_t levels = open.size() / 6;
    std::string close;
    for (size_t i = 0; i < levels; ++i) close += "}]";
    return open + "1" + close;
  }();
  Render(state, reply);
}

// Unclosed deep nesting with strings full of brackets and escaped quotes.
void BM_DeepUnclosedWithStrings(benchmark::State& state) {
  static const std::string reply = Repeat("[{\"k\":\"]\\\"[\",\"v\":[", kReplyBytes);
  Render(state, reply);
}

BENCHMARK(BM_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunOfBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedFences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortFences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepUnclosedWithStrings)->Unit(benchmark::kMillisecond);

}  // namespace
