// How much of a long conversation a request carries: whole messages from the newest back, the
// latest user message always, and the request's size and the turn's memory bounded however long
// the history grows.
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/request_body.h"
#include "model/tool_loop.h"

namespace zumira::model {
namespace {

using ::testing::ElementsAre;

Msg M(const char* role, size_t bytes) { return Msg{role, std::string(bytes, 'x'), ""}; }

TEST(HistoryBound, WholeMessagesFromTheNewestBackStartingWithAUser) {
  struct Case {
    std::string name;
    std::vector<Msg> history;
    size_t first;
  } cases[] = {
      {"all fit", {M("user", 10), M("assistant", 10), M("user", 10)}, 0},
      {"oldest pair dropped", {M("user", 60), M("assistant", 30), M("user", 20), M("assistant", 30), M("user", 5)}, 2},
      {"a cut never starts at an answer", {M("user", 10), M("assistant", 90), M("assistant", 40), M("user", 5)}, 3},
      {"reasoning counts", {M("user", 10), Msg{"assistant", "a", std::string(100, 'r')}, M("user", 5)}, 2},
      {"the latest user message is sent however long", {M("user", 10), M("assistant", 10), M("user", 1000)}, 0},
      {"an answer after the latest user message stays", {M("user", 200), M("user", 10), M("assistant", 500)}, 1},
      {"no user at all keeps the last", {M("assistant", 200), M("assistant", 200)}, 1},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    historyWindow w = boundHistory(c.history, 100);
    EXPECT_EQ(w.first, c.first) << c.name;
    EXPECT_EQ(historyNotice(w).empty(), c.first == 0) << c.name;
  }
  EXPECT_EQ(historyNotice({4}), "对话较长：最早的 4 条消息未再发送给模型");
}

long PeakRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// A 25 MB answer kept in the history for five turns: the request carries what fits, the user is
// told once, and the turn's memory stays near the request's size (before: every message was
// copied several times, 914 MB at turn 5).
TEST(HistoryBound, AHugeHistoryGivesABoundedRequestAndPeak) {
  std::vector<Msg> history;
  for (int turn = 0; turn < 5; ++turn) {
    history.push_back(M("user", 100));
    history.push_back(M("assistant", size_t{25} << 20));
  }
  history.push_back(Msg{"user", "再来一杯", ""});
  std::vector<chatToolDef> defs = {{"function", {"mcp__queryshoplist", "门店", R"({"type":"object"})"}}};
  toolRoutes routes;
  size_t body_bytes = 0;
  std::vector<std::string> progress;
  toolLoopIO io;
  io.ask = [&](const std::string& body) -> base::Result<assistantMessage> {
    body_bytes = body.size();
    return assistantMessage{"assistant", "好的", "", {}};
  };
  io.call = [](size_t, std::string_view, std::string_view) { return mcpbridge::ToolResult{}; };

  long before = PeakRSSKiB();
  auto got = runToolLoop(io, {.model = "m1",
                              .system = "系统",
                              .history = history,
                              .defs = defs,
                              .routes = routes,
                              .progress = [&](std::string_view p) { progress.emplace_back(p); },
                              .registry = nullptr});
  long growth_kib = PeakRSSKiB() - before;
  ::testing::Test::RecordProperty("peak_growth_kib", static_cast<int>(growth_kib));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Content, "好的");
  EXPECT_LT(body_bytes, kMaxHistoryBytes + 16 * 1024);
  EXPECT_THAT(progress, ElementsAre("对话较长：最早的 10 条消息未再发送给模型", "模型推理中…"));
  EXPECT_LT(growth_kib, 64 * 1024) << "peak growth in KiB during the turn";
}

}  // namespace
}  // namespace zumira::model
