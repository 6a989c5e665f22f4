// Cost of bringing a view to the terminal: the renderer's work from the view's text to the bytes
// written, for a full 200 × 60 frame of styled Chinese text and for a frame where one line
// changed (targets: under 1 ms and under 0.1 ms). The writer is in memory. Also the layout of a
// 200-row store table of 7 columns fitted to 80 columns.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "term/layout.h"
#include "term/renderer.h"
#include "term/style.h"
#include "term/table.h"

namespace {

using namespace zumira::term;

constexpr int kCols = 200;
constexpr int kRows = 60;

// 60 lines of 200 cells: 100 Chinese characters each, in runs of ten with their own colour,
// every other run bold. `salt` changes the text of every line.
std::vector<std::string> StyledLines(int salt) {
  static const char32_t kChars[] = {U'岚', U'栖', U'咖', U'啡', U'拿', U'铁', U'美', U'式', U'摩', U'卡',
                                    U'门', U'店', U'订', U'单', U'取', U'餐', U'码', U'杯', U'冰', U'热'};
  std::vector<std::string> lines;
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    for (int run = 0; run < 10; ++run) {
      std::string text;
      for (int k = 0; k < 10; ++k) {
        char32_t c = kChars[(row * 7 + run * 3 + k + salt) % std::size(kChars)];
        char buf[4] = {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                       static_cast<char>(0x80 | (c & 0x3f)), 0};
        text += buf;
      }
      Style s = Style().Fg(Color{static_cast<uint8_t>(40 + run * 20), 69, static_cast<uint8_t>(224 - row)});
      if (run % 2) s = s.Bold();
      line += s.Render(text);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Renders the two screens in turn, one per iteration, on a renderer that shows the second at the
// start; the bytes written in the timed loop, in all.
size_t RenderInTurn(benchmark::State& state, const std::vector<std::string>& first,
                    const std::vector<std::string>& second) {
  const Frame frames[2] = {Frame(Join(first)), Frame(Join(second))};
  std::string sink;
  Renderer r([&](std::string_view s) { sink.assign(s); });
  r.Resize(kCols, kRows);
  r.Render(frames[1]);
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    r.Render(frames[i++ & 1]);
    bytes += sink.size();
    benchmark::DoNotOptimize(sink.data());
  }
  return bytes;
}

void BM_TermFullFrame(benchmark::State& state) {
  // Every line differs from the frame on screen.
  size_t bytes = RenderInTurn(state, StyledLines(0), StyledLines(1));
  state.counters["bytes/frame"] = static_cast<double>(bytes) / state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TermFullFrame)->Unit(benchmark::kMicrosecond);

void BM_TermOneLineChanged(benchmark::State& state) {
  std::vector<std::string> lines = StyledLines(0);
  std::vector<std::string> changed = lines;
  changed[kRows / 2] = StyledLines(5)[kRows / 2];
  size_t bytes = RenderInTurn(state, lines, changed);
  state.counters["bytes/frame"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_TermOneLineChanged)->Unit(benchmark::kMicrosecond);

// The same frame with a text input's caret moving: only the cursor is written.
void BM_TermCaretMoved(benchmark::State& state) {
  std::vector<std::string> lines = StyledLines(0);
  std::vector<std::string> moved = lines;
  lines[kRows - 2] = "│→ 你好" + std::string(kCursorMarker) + "世界│";
  moved[kRows - 2] = "│→ 你好世" + std::string(kCursorMarker) + "界│";
  RenderInTurn(state, lines, moved);
}
BENCHMARK(BM_TermCaretMoved)->Unit(benchmark::kMicrosecond);

// 200 rows of 7 columns (store, address, hours, distance, id, coordinates), about 150 cells of
// natural width, drawn within 80 columns: the text columns wrap.
void BM_TableFitted80(benchmark::State& state) {
  Table t(RoundedTableStyle(), WidthOptions{true});
  t.SetHeader({"门店", "地址", "营业时间", "距离", "deptId", "纬度", "经度"});
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    t.AddRow({"岚栖咖啡（国贸旗舰店" + n + "号）", "北京市朝阳区建国门外大街" + n + "号国贸商城北区 B1 层 Shop " + n,
              "07:00-21:00", std::to_string(100 + i * 37) + "m", std::to_string(363000 + i), "39.90" + n,
              "116.45" + n});
  }
  t.FitTo(80);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string drawn = t.Render();
    bytes += drawn.size();
    benchmark::DoNotOptimize(drawn.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TableFitted80)->Unit(benchmark::kMicrosecond);

}  // namespace
