// The chat screen's cost per event with a long conversation: a spinner tick, a keystroke and a
// resize, each followed by the frame it causes, with 10 and with 1,000 messages of mixed replies
// (Markdown, tables, a payment QR block) at 200 × 60 and at 80 × 24. Targets: a tick and a
// keystroke under 1 ms whatever the length; a resize with 1,000 messages under 50 ms. The
// resident memory of the screen with its history is reported as a counter (target under 25 MB at
// 1,000 messages). And the whole of a 12 MB reasoning stream in 100-byte chunks, as the engine
// reports it, with a spinner tick every 1,000 chunks (target under 2 s).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "chat/screen.h"
#include "config/config.h"
#include "model/payqr.h"
#include "term/key.h"

namespace {

using namespace zumira;

std::string Reply(int i) {
  switch (i % 4) {
    case 0:
      return "**好的**，为您找到以下门店：\n\n| 门店 | 地址 | 距离 |\n|---|---|---|\n| 国贸店 | 建国门外大街 1 号 | "
             "300m |\n"
             "| 三里屯店 | 工体北路 8 号 | 1.2km |\n| 望京店 | 阜通东大街 6 号 | 5.4km |";
    case 1:
      return "# 推荐饮品\n\n- 生椰拿铁 ¥18\n- 冰美式 ¥12\n- 桂花拿铁 ¥19\n\n> 今日第二杯半价，`SKU-" +
             std::to_string(i) + "` 已锁定。";
    case 2: {
      auto qr = model::appendPayQRBlocks("订单已创建，请扫码支付：",
                                         {"https://pay.example/order/" + std::to_string(100000 + i)});
      return qr;
    }
    default:
      return "[{\"productName\":\"拿铁\",\"price\":18},{\"productName\":\"美式\",\"price\":12},{\"productName\":"
             "\"摩卡\",\"price\":20}]";
  }
}

struct ChatFixture {
  config::Config cfg;
  std::unique_ptr<chat::chatScreen> s;

  explicit ChatFixture(int messages, int width = 200, int height = 60) {
    cfg.Updates.DisableUpdateCheck = true;
    s = chat::newChatScreen(base::Context::Background(), &cfg, "/tmp/zumira-bench/config.json", "bench", "");
    s->authState = session::AuthState::kNoLoginNeeded;
    s->Update(term::WindowSizeMsg{width, height});
    for (int i = 0; i < messages; ++i) {
      if (i % 2 == 0) {
        s->history.push_back(model::Msg{"user", "帮我点一杯拿铁，第 " + std::to_string(i) + " 次", ""});
      } else {
        s->history.push_back(model::Msg{"assistant", Reply(i), i % 3 == 0 ? "先查门店，再查菜单。" : ""});
      }
    }
    s->Update(term::WindowSizeMsg{width, height});
    s->View();
  }
};

long ResidentKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_ChatSpinnerTick(benchmark::State& state) {
  ChatFixture f(static_cast<int>(state.range(0)));
  f.s->prepareRequestCtx();
  f.s->beginRequest("模型推理中…");
  for (auto _ : state) {
    f.s->Update(chat::tickUIMsg{f.s->turnGen()});
    benchmark::DoNotOptimize(f.s->View());
  }
  state.counters["rss_MB"] = static_cast<double>(ResidentKB()) / 1024.0;
}
BENCHMARK(BM_ChatSpinnerTick)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A frame at the most common terminal size.
void BM_ChatFrame80x24(benchmark::State& state) {
  ChatFixture f(static_cast<int>(state.range(0)), 80, 24);
  f.s->prepareRequestCtx();
  f.s->beginRequest("模型推理中…");
  for (auto _ : state) {
    f.s->Update(chat::tickUIMsg{f.s->turnGen()});
    benchmark::DoNotOptimize(f.s->View());
  }
}
BENCHMARK(BM_ChatFrame80x24)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ChatReasoningStream12MB(benchmark::State& state) {
  std::string text;
  while (text.size() < 12u << 20)
    text += "先确认用户所在的门店与饮品，再核对规格、数量与优惠，最后预览订单。 Check the store, then the menu. ";
  for (auto _ : state) {
    ChatFixture f(10, 120, 40);
    f.s->prepareRequestCtx();
    f.s->beginRequest("模型推理中…");
    auto shared = f.s->turnProgress();
    size_t chunks = 0;
    for (size_t n = 100; n < text.size() + 100; n += 100) {
      shared->Reasoning(std::string_view(text).substr(0, std::min(n, text.size())));
      if (++chunks % 1000 == 0) {
        f.s->Update(chat::tickUIMsg{f.s->turnGen()});
        benchmark::DoNotOptimize(f.s->View());
      }
    }
    f.s->Update(chat::tickUIMsg{f.s->turnGen()});
    benchmark::DoNotOptimize(f.s->View());
    // The reply with the whole reasoning, drawn once.
    session::doneMsg done;
    done.assistant = model::Msg{"assistant", "好的。", text};
    f.s->Update(chat::requestDoneMsg{f.s->turnGen(), done, nullptr, 0});
    benchmark::DoNotOptimize(f.s->View());
  }
}
BENCHMARK(BM_ChatReasoningStream12MB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChatKeystroke(benchmark::State& state) {
  ChatFixture f(static_cast<int>(state.range(0)));
  term::KeyMsg key;
  key.type = term::KeyType::kRunes;
  term::KeyMsg back;
  back.type = term::KeyType::kBackspace;
  int n = 0;
  for (auto _ : state) {
    key.text = (n++ % 2) ? "拿" : "a";
    f.s->Update(key);
    benchmark::DoNotOptimize(f.s->View());
    if (n % 64 == 0) f.s->Update(back);
  }
}
BENCHMARK(BM_ChatKeystroke)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ChatResize(benchmark::State& state) {
  ChatFixture f(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    int w = (n++ % 2) ? 200 : 160;
    f.s->Update(term::WindowSizeMsg{w, 60});
    benchmark::DoNotOptimize(f.s->View());
  }
}
BENCHMARK(BM_ChatResize)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
