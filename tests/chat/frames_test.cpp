// Golden frames of the chat: each state of the screen drawn by the renderer into a VT screen model at
// 40, 80 and 120 columns and compared with tests/chat/golden/<state>_<cols>x<rows>.txt
// (ZUMIRA_UPDATE_GOLDEN=1 rewrites them from what the code draws now).
//
// The frames are deterministic: the footer's directory and branch are set, the configuration's
// complaint (which depends on the environment) is cleared, the update check is off, the clock
// stands still, the spinner is at the frame three ticks give, the version in the
// header reads "{version}" and the temporary configuration directory "{home}".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/screen_driver.h"
#include "model/payqr.h"
#include "term/renderer.h"
#include "term/vt_screen.h"
#include "term/width.h"
#include "term/wrap.h"
#include "testing/golden.h"
#include "testing/support.h"
#include "version/version.h"

namespace zumira::chat {
namespace {

using namespace screen_driver;
using ::testing::HasSubstr;

// The diff a mismatch prints: the changed rows with two rows of context, numbered in both texts,
// changes far apart in hunks of their own.
TEST(GoldenFile, LineDiffShowsTheChangedRowsNumbered) {
  auto text = [](std::initializer_list<std::string_view> rows) { return testing::Lines(rows) + "\n"; };
  const std::string rows = text({"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12"});
  struct Case {
    std::string actual, diff;
  } cases[] = {
      {rows, ""},
      {text({"r1", "r2", "r3", "r4", "R5", "r6", "r7", "r8", "r9", "r10", "r11", "r12"}),
       "@@ -3,5 +3,5 @@\n"
       "    3    3 │r3\n"
       "    4    4 │r4\n"
       "-   5      │r5\n"
       "+        5 │R5\n"
       "    6    6 │r6\n"
       "    7    7 │r7\n"},
      {text({"r1", "r2", "new", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r12"}),
       "@@ -1,4 +1,5 @@\n"
       "    1    1 │r1\n"
       "    2    2 │r2\n"
       "+        3 │new\n"
       "    3    4 │r3\n"
       "    4    5 │r4\n"
       "@@ -9,4 +10,3 @@\n"
       "    9   10 │r9\n"
       "   10   11 │r10\n"
       "-  11      │r11\n"
       "   12   12 │r12\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::LineDiff(rows, c.actual), c.diff);
  EXPECT_TRUE(testing::LineDiff(rows, "").starts_with("@@ -1,12 +0,0 @@\n-   1      │r1\n"));
  // Texts whose rows are alike still differ when one lacks the final line break.
  EXPECT_NE(testing::LineDiff("a\n", "a"), "");
}

TEST(GoldenFile, AMissingFileFailsUntilWrittenAndAMismatchShowsTheDiff) {
  testing::TempDir dir;
  const std::string path = dir.Sub("golden/frame.txt");
  auto missing = testing::MatchesGoldenFile(path, "a\nb\n", false);
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.message(), HasSubstr("no golden file"));
  EXPECT_TRUE(testing::MatchesGoldenFile(path, "a\nb\n", true));
  EXPECT_EQ(testing::ReadFileOrEmpty(path), "a\nb\n");
  EXPECT_TRUE(testing::MatchesGoldenFile(path, "a\nb\n", false));
  auto differs = testing::MatchesGoldenFile(path, "a\nc\n", false);
  EXPECT_FALSE(differs);
  EXPECT_THAT(differs.message(), HasSubstr("-   2      │b\n+        2 │c\n"));
  EXPECT_TRUE(testing::MatchesGoldenFile(path, "a\nc\n", true));
  EXPECT_EQ(testing::ReadFileOrEmpty(path), "a\nc\n");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The screen's view as a terminal shows it after the renderer drew it, masked.
std::string Drawn(Screen& sc) {
  const int w = sc.s->width(), h = sc.s->height();
  term::Frame frame = sc.s->View();
  // The renderer cuts what does not fit, so the view itself is checked to fit.
  auto lines = term::SplitLines(frame.text);
  EXPECT_EQ(static_cast<int>(lines.size()), h);
  for (auto l : lines) EXPECT_LE(term::StringWidth(l), w) << Plain(std::string(l));

  term::testing::VtScreen vt(w, h);
  term::Renderer renderer([&](std::string_view bytes) { vt.Feed(bytes); });
  renderer.Resize(w, h);
  renderer.Render(frame);
  EXPECT_EQ(vt.wraps(), 0);
  EXPECT_EQ(vt.scrolls(), 0);

  std::string text = vt.Text();
  ReplaceAll(text, "Zumira CLI v" + version::VersionText(), "Zumira CLI v{version}");
  ReplaceAll(text, sc.dir.path(), "{home}");
  return text;
}

// A turn sent from the input and answered.
void Answer(Screen& sc, const std::string& prompt, const doneMsg& done) {
  sc.Type(prompt);
  sc.Send(Key(term::KeyType::kEnter));
  sc.Send(requestDoneMsg{sc.s->turnGen(), done, nullptr, 0});
}
void Reply(Screen& sc, const std::string& prompt, const std::string& reply, const std::string& reasoning = "") {
  doneMsg ok;
  ok.assistant = model::Msg{"assistant", reply, reasoning};
  Answer(sc, prompt, ok);
}

std::string PayReply() {
  const std::string url = "http://127.0.0.1:8080/h5/pay?orderId=20261216001";
  auto qr = model::encodeQR(url);
  EXPECT_TRUE(qr);
  return "订单 20261216001 已创建，请扫码支付 ¥32.00。\n\n" + std::string(model::kPayQRMarker) + "\n" +
         model::renderQRSmall(qr ? *qr : model::QRMatrix{}, 2) + "\n" + url + "\n";
}

const std::string kStoreReply =
    "为您找到附近 3 家门店：\n\n"
    "| 门店 | 地址 | 距离 | 营业时间 |\n"
    "|---|---|---|---|\n"
    "| 岚栖咖啡(国贸店) | 北京市朝阳区建国门外大街1号国贸商城B1层 | 300m | 07:00-21:00 |\n"
    "| 岚栖咖啡(三里屯店) | 北京市朝阳区三里屯路19号 | 1.2km | 08:00-22:00 |\n"
    "| 岚栖咖啡(望京店) | 北京市朝阳区望京街10号 | 5.6km | 07:30-20:30 |\n\n"
    "需要在哪家下单？";

struct State {
  const char* name;
  std::function<void(Screen&)> reach;
};

const std::vector<State>& States() {
  static const std::vector<State> states = {
      {"start", [](Screen&) {}},
      {"start_no_service", [](Screen& sc) { sc.s->authState = AuthState::kNoLoginNeeded; }},
      {"gate_checking", [](Screen& sc) { sc.s->authState = AuthState::kChecking; }},
      {"gate_choices", [](Screen& sc) { sc.s->authState = AuthState::kNotLoggedIn; }},
      {"gate_waiting",
       [](Screen& sc) {
         sc.s->authState = AuthState::kNotLoggedIn;
         sc.Send(Key(term::KeyType::kEnter));  // login: waits for the browser
       }},
      {"gate_error",
       [](Screen& sc) {
         sc.s->authState = AuthState::kNotLoggedIn;
         doneMsg failed;
         failed.err = base::Error("登录超时或已取消: context canceled");
         sc.Send(Key(term::KeyType::kEnter));
         sc.Send(requestDoneMsg{sc.s->turnGen(), failed, nullptr, 0});
       }},
      {"gate_long_error",
       [](Screen& sc) {
         sc.s->authState = AuthState::kNotLoggedIn;
         doneMsg failed;
         failed.err = base::Error("登录超时或已取消: context deadline exceeded");
         sc.Send(Key(term::KeyType::kEnter));
         sc.Send(requestDoneMsg{sc.s->turnGen(), failed, nullptr, 0});
       }},
      {"store_table", [](Screen& sc) { Reply(sc, "附近有哪些门店？", kStoreReply, "先查询附近门店。"); }},
      {"pay_qr",
       [](Screen& sc) {
         sc.s->orderReg.ingestCreate("20261216001");
         Reply(sc, "就在国贸店下单", PayReply());
       }},
      {"slash_panel", [](Screen& sc) { sc.Type("/"); }},
      {"model_picker",
       [](Screen& sc) {
         sc.Type("/model");
         sc.Send(Key(term::KeyType::kDown));
       }},
      {"preset_model",
       [](Screen& sc) {
         (void)sc.s->presets.Open(base::Context::Background());  // the local servers are not probed
         sc.Send(Key(term::KeyType::kEnter));
       }},
      {"error_line",
       [](Screen& sc) {
         doneMsg failed;
         failed.err = base::Error("模型请求失败: HTTP 500");
         Answer(sc, "一杯拿铁", failed);
       }},
      {"busy_queued",
       [](Screen& sc) {
         sc.Type("一杯拿铁");
         sc.Send(Key(term::KeyType::kEnter));
         sc.s->turnProgress()->Progress("正在查询门店…");
         sc.s->turnProgress()->Reasoning("先查附近门店，再看菜单。");
         for (int i = 0; i < 3; ++i) sc.Send(tickUIMsg{sc.s->turnGen()});
         sc.Type("再加一杯美式");
         sc.Send(Key(term::KeyType::kEnter));
       }},
  };
  return states;
}

TEST(ChatFrames, EachStateAtEachWidth) {
  for (auto [w, h] : {std::pair{40, 15}, {80, 24}, {120, 40}}) {
    for (const State& state : States()) {
      const std::string name = std::string(state.name) + "_" + std::to_string(w) + "x" + std::to_string(h);
      SCOPED_TRACE(name);
      Screen sc;
      sc.s->footerCwd = "~/src/shop";
      sc.s->footerBranch = "main";
      sc.s->errLine.clear();  // the configuration's complaint about the order token follows the environment
      sc.Send(term::WindowSizeMsg{w, h});
      state.reach(sc);
      sc.Send(term::WindowSizeMsg{w, h});  // lays the screen out again after fields set directly
      EXPECT_TRUE(testing::MatchesGolden("chat", name, Drawn(sc)));
    }
  }
}

}  // namespace
}  // namespace zumira::chat
