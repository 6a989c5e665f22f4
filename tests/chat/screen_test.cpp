// The chat screen driven by messages, without a terminal: keys, the double-press rule, submit and
// completion, cancelling with Esc, the login gate, the suggestion panels and the layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "base/strings.h"
#include "chat/screen.h"
#include "chat/screen_driver.h"
#include "config/config.h"
#include "model/request_body.h"
#include "term/width.h"
#include "term/wrap.h"
#include "testing/support.h"

namespace zumira::chat {
namespace {

using namespace screen_driver;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = chatScreen::Clock;

TEST(ChatScreen, OneColumnTheInputUnderTheContentTheFooterOnTheLastRow) {
  for (auto [w, h] : {std::pair{200, 60}, {120, 40}, {80, 24}, {40, 15}, {20, 6}}) {
    for (bool full : {false, true}) {
      Screen sc;
      sc.s->errLine.clear();  // the configuration's complaint would take rows of its own
      sc.Send(term::WindowSizeMsg{w, h});
      if (full) Converse(*sc.s, 30);
      std::string view = sc.s->View().text;
      auto lines = term::SplitLines(view);
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (full ? " full" : " empty"));
      ASSERT_EQ(static_cast<int>(lines.size()), h);
      for (auto l : lines) EXPECT_LE(term::StringWidth(l), w) << Plain(std::string(l));
      EXPECT_EQ(sc.s->ti.width, std::max(w - 8, 8));
      std::string plain = Plain(view);
      // The footer on the last row, also where rows are cut at the top.
      EXPECT_EQ(RowOf(plain, "beta · "), h - 1) << plain;
      if (h < 8) continue;
      // The input box right under the transcript.
      EXPECT_EQ(RowOf(plain, "┌─"), sc.s->vp.Height()) << plain;
      if (full) {
        EXPECT_EQ(sc.s->vp.Height(), h - 5);
        EXPECT_THAT(plain, HasSubstr("好的，第 29 杯。"));
        EXPECT_THAT(plain, Not(HasSubstr("欢迎来到岚栖咖啡CLI!")));
        // The header has scrolled away: the login status moves into the footer.
        EXPECT_THAT(Plain(std::string(lines[static_cast<size_t>(h - 1)])), HasSubstr("已登录"));
      }
    }
  }
}

TEST(ChatScreen, TheGuideScrollsAwayAndBackAndClearGivesTheStartScreenBack) {
  Screen sc;
  sc.s->errLine.clear();
  sc.Send(term::WindowSizeMsg{80, 24});
  const std::string start = sc.Screenful();
  EXPECT_THAT(start, HasSubstr("5、如有任何问题"));
  Converse(*sc.s, 20);
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("5、如有任何问题")));
  for (int i = 0; i < 40; ++i) sc.Send(Key(term::KeyType::kPgUp));
  std::string top = sc.Screenful();
  EXPECT_THAT(top, HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_THAT(top, HasSubstr("已登录"));
  sc.s->ti.SetValue("/clear");
  sc.Send(Key(term::KeyType::kEnter));
  EXPECT_TRUE(sc.s->history.empty());
  EXPECT_EQ(sc.Screenful(), start);
}

TEST(ChatScreen, ResizeKeepsTheAnchor) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{100, 30});
  Converse(*sc.s, 30);
  ASSERT_TRUE(sc.s->vp.AtBottom());
  // At the bottom: the last reply stays in view through a resize either way.
  for (auto [w, h] : {std::pair{60, 20}, {140, 45}, {80, 24}}) {
    sc.Send(term::WindowSizeMsg{w, h});
    EXPECT_TRUE(sc.s->vp.AtBottom()) << w << "x" << h;
    EXPECT_THAT(sc.Screenful(), HasSubstr("好的，第 29 杯。")) << w << "x" << h;
  }
  // Scrolled up: the first visible message stays first.
  for (int i = 0; i < 6; ++i) sc.Send(Key(term::KeyType::kPgUp));
  int first = sc.s->vp.BlockAt(sc.s->vp.YOffset());
  sc.Send(term::WindowSizeMsg{50, 30});
  EXPECT_FALSE(sc.s->vp.AtBottom());
  EXPECT_EQ(sc.s->vp.BlockAt(sc.s->vp.YOffset()), first);
}

TEST(ChatScreen, SlashPanelTakesElevenRowsFromTheTranscript) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{120, 60});
  Converse(*sc.s, 30);
  int without = sc.s->vp.Height();
  sc.Type("/");
  std::string view = sc.Screenful();
  EXPECT_EQ(sc.s->vp.Height(), without - 11);
  EXPECT_THAT(view, HasSubstr("指令候选（非输入框）"));
  EXPECT_THAT(view, HasSubstr("› /help · /? /h"));
  EXPECT_THAT(view, HasSubstr("  /quit · /exit /q     退出"));
  EXPECT_THAT(view, HasSubstr("… 共 13 条"));
  // The panel stands under the input box.
  EXPECT_EQ(RowOf(view, "指令候选"), RowOf(view, "└─") + 1);
  std::string panel = Plain(sc.s->panelView());
  EXPECT_EQ(term::BlockHeight(panel), 11);
  EXPECT_THAT(panel, HasSubstr("/login "));
  EXPECT_THAT(panel, Not(HasSubstr("/logout")));  // the ninth and later are not listed
  EXPECT_THAT(panel, HasSubstr("↑↓ 选择 · Enter 执行 · Tab 确认填入 · Shift+Tab 上一条"));

  // ↑ wraps to the last entry; the rows shown follow it; tab completes it.
  sc.Send(Key(term::KeyType::kUp));
  EXPECT_THAT(sc.Screenful(), HasSubstr("› /pay"));
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("/help")));
  sc.Send(Key(term::KeyType::kDown));
  EXPECT_THAT(sc.Screenful(), HasSubstr("› /help"));
  sc.Send(Key(term::KeyType::kUp));
  sc.Send(Key(term::KeyType::kTab));
  EXPECT_EQ(sc.s->ti.Value(), "/pay ");
}

// On a short screen a list under the input shows fewer entries: the input box stays whole, the
// list's title, selection and key hint are shown, the footer keeps the last row.
TEST(ChatScreen, AListUnderTheInputLeavesTheInputBoxWhole) {
  for (auto [w, h] : {std::pair{40, 15}, {80, 24}, {30, 12}}) {
    for (std::string input : {"/", "/model"}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + input);
      Screen sc;
      sc.s->errLine.clear();
      sc.Send(term::WindowSizeMsg{w, h});
      Converse(*sc.s, 30);
      sc.Type(input);
      const std::string view = sc.Screenful();
      const auto lines = term::SplitLines(view);
      ASSERT_EQ(static_cast<int>(lines.size()), h);
      const int row = RowOf(view, "→ " + input);
      ASSERT_GE(row, 1) << view;
      EXPECT_TRUE(lines[row - 1].starts_with("┌")) << view;
      EXPECT_TRUE(lines[row + 1].starts_with("└")) << view;
      EXPECT_EQ(RowOf(view, "候选（非输入框）"), row + 2) << view;
      EXPECT_GT(RowOf(view, "› "), row + 2) << view;
      EXPECT_GT(RowOf(view, "↑↓ 选择"), row + 3) << view;
      EXPECT_EQ(RowOf(view, "beta · "), h - 1) << view;
    }
  }
}

TEST(ChatScreen, SlashMatchingAndCompletion) {
  Screen sc;
  auto names = [&](const std::string& in) {
    std::vector<std::string> out;
    for (const auto& c : sc.s->slashMatches(in)) out.push_back(c.Name);
    return out;
  };
  EXPECT_EQ(names("/").size(), 13u);
  EXPECT_EQ(names("/m"), (std::vector<std::string>{"model", "models", "menu"}));
  EXPECT_EQ(names("/E"), (std::vector<std::string>{"quit"}));
  EXPECT_EQ(names("/c"), (std::vector<std::string>{"clear", "config"}));
  EXPECT_TRUE(names("/model x").empty());
  EXPECT_TRUE(names("hello").empty());

  const auto& model = slash::SlashCommands()[3];
  EXPECT_EQ(applySlashToInput("/mo", model), "/model ");
  EXPECT_EQ(applySlashToInput("/mo  gpt ", model), "/model gpt");
  EXPECT_EQ(applySlashToInput("/", model), "/model ");
  EXPECT_EQ(applySlashToInput("x", model), "/model ");

  // One suggestion: ↑ scrolls instead of moving the selection; tab on an argument-bearing
  // partial word (no match) changes nothing.
  sc.Type("/v");
  sc.Send(Key(term::KeyType::kUp));
  EXPECT_THAT(sc.Screenful(), HasSubstr("› /version · /v"));
  sc.Send(Key(term::KeyType::kTab));
  EXPECT_EQ(sc.s->ti.Value(), "/version ");
  sc.s->ti.SetValue("/mo x");
  sc.Send(Key(term::KeyType::kTab));
  EXPECT_EQ(sc.s->ti.Value(), "/mo x");
}

TEST(ChatScreen, ModelPickerMatchesNamesModelsAndAddressesButNeverKeys) {
  Screen sc;
  auto names = [&](const std::string& in) {
    std::vector<std::string> out;
    for (const auto& e : sc.s->modelPickerMatches(in)) out.push_back((e.Active ? "*" : "") + e.Name);
    return out;
  };
  EXPECT_EQ(names("/model"), (std::vector<std::string>{"alpha", "*beta", "gamma"}));
  EXPECT_EQ(names("/MODEL seek"), (std::vector<std::string>{"*beta", "gamma"}));  // model id, base URL
  EXPECT_TRUE(names("/model secret").empty());                                    // keys are not searched
  EXPECT_TRUE(names("/models").empty());
  EXPECT_EQ(applyModelToInput("/model be", "beta"), "/model beta ");
  EXPECT_EQ(applyModelToInput("x", "beta"), "/model beta ");

  sc.Type("/model");
  std::string view = sc.Screenful();
  EXPECT_THAT(view, HasSubstr("模型候选（非输入框）"));
  EXPECT_THAT(view, HasSubstr("›   alpha"));
  EXPECT_THAT(view, HasSubstr("  * beta"));
  EXPECT_THAT(view, HasSubstr("↑↓ 选择 · Enter 切换 · Tab 确认填入"));
  sc.Send(Key(term::KeyType::kDown));
  sc.Send(Key(term::KeyType::kDown));
  sc.Send(Key(term::KeyType::kDown));  // wraps to alpha
  sc.Send(Key(term::KeyType::kDown));  // beta
  EXPECT_THAT(sc.Screenful(), HasSubstr("› * beta"));
  // Enter switches to the highlighted profile and clears the conversation.
  sc.s->history.push_back(model::Msg{"user", "earlier", ""});
  sc.s->activeModel = "alpha";
  sc.Send(Key(term::KeyType::kEnter));
  EXPECT_EQ(sc.s->activeModel, "beta");
  ASSERT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->history[0].Content, "已切换模型: beta");
}

TEST(ChatScreen, CtrlCDoublePressRule) {
  Screen sc;
  using std::chrono::milliseconds;
  sc.Type("abc");
  term::Cmd first = sc.Send(Ctrl("c"));
  EXPECT_FALSE(IsQuit(first));
  EXPECT_EQ(sc.s->ti.Value(), "");
  // The hint stands above the footer, whatever has scrolled away.
  std::string hinted = sc.Screenful();
  EXPECT_EQ(RowOf(hinted, "Ctrl+C again to exit."), 38) << hinted;

  sc.clock += milliseconds(150);  // within 200 ms: the same press
  EXPECT_FALSE(IsQuit(sc.Send(Ctrl("c"))));
  sc.clock += milliseconds(100);  // 250 ms after the accepted press
  EXPECT_TRUE(IsQuit(sc.Send(Ctrl("c"))));

  Screen late;
  term::Cmd cmds = late.Send(Ctrl("c"));
  late.clock += milliseconds(2100);
  // The hint's timer ends it when the window has passed.
  std::vector<term::Cmd> all{cmds};
  if (auto* batch = cmds.target<term::BatchCmd>()) all = batch->cmds;
  bool expired = false;
  for (auto& c : all) {
    if (auto* tick = c.target<term::TickCmd>()) {
      EXPECT_EQ(tick->after, kCtrlCExitWindow);
      late.Send(tick->fn(term::TimerClock::now()));
      expired = true;
    }
  }
  EXPECT_TRUE(expired);
  EXPECT_THAT(late.Screenful(), Not(HasSubstr("Ctrl+C again to exit.")));
  EXPECT_FALSE(IsQuit(late.Send(Ctrl("c"))));  // too late: a first press again
  late.clock += milliseconds(1000);
  EXPECT_TRUE(IsQuit(late.Send(ctrlCInterruptMsg{})));  // SIGINT follows the same rule

  Screen typed;
  typed.Send(Ctrl("c"));
  typed.Type("x");  // typing forgets the first press
  EXPECT_THAT(typed.Screenful(), Not(HasSubstr("Ctrl+C again to exit.")));
  typed.clock += milliseconds(500);
  EXPECT_FALSE(IsQuit(typed.Send(Ctrl("c"))));
  EXPECT_EQ(typed.s->ti.Value(), "");
}

TEST(ChatScreen, SubmitAndCompletion) {
  Screen sc;
  sc.Send(Key(term::KeyType::kEnter));  // empty: nothing
  EXPECT_FALSE(sc.s->busy());
  sc.Type("  ");
  EXPECT_FALSE(sc.Send(Key(term::KeyType::kEnter)));
  EXPECT_FALSE(sc.s->busy());

  sc.Type("HeLp");
  sc.Send(Key(term::KeyType::kEnter));
  ASSERT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->history[0].Role, "assistant");
  EXPECT_THAT(sc.s->history[0].Content, HasSubstr("【会话内 / 指令】"));

  sc.Type("一杯拿铁");
  term::Cmd ask = sc.Send(Key(term::KeyType::kEnter));
  EXPECT_TRUE(ask);
  EXPECT_TRUE(sc.s->busy());
  EXPECT_EQ(sc.s->history.back().Content, "一杯拿铁");
  EXPECT_THAT(sc.Screenful(), HasSubstr("⠋ Zumira 正在冲泡…  Esc 取消"));
  sc.Send(tickUIMsg{sc.s->turnGen()});
  EXPECT_THAT(sc.Screenful(), HasSubstr("⠙ Zumira 正在冲泡…"));
  EXPECT_EQ(sc.s->panelView(), "");

  // Typing during the turn goes into the input, the panel stays hidden; Enter queues the line.
  sc.Type("/m");
  EXPECT_EQ(sc.s->ti.Value(), "/m");
  EXPECT_EQ(sc.s->panelView(), "");
  EXPECT_FALSE(sc.Send(Key(term::KeyType::kEnter)));
  EXPECT_EQ(sc.s->ti.Value(), "");
  EXPECT_THAT(sc.Screenful(), HasSubstr("等待发送：/m"));
  sc.Type("?");
  sc.Send(Key(term::KeyType::kEnter));

  // A failure takes the user's message back out; the queued lines go out in order when the turn
  // ends (both answer at once here: an unknown command, then the help).
  doneMsg failed;
  failed.err = base::Error("模型请求失败: HTTP 500");
  const uint64_t failedGen = sc.s->turnGen();
  sc.Send(requestDoneMsg{failedGen, failed, nullptr, 0});
  EXPECT_FALSE(sc.s->busy());
  ASSERT_EQ(sc.s->history.size(), 3u);
  EXPECT_THAT(sc.s->history[1].Content, HasSubstr("未知指令 /m"));
  EXPECT_THAT(sc.s->history[2].Content, HasSubstr("【会话内 / 指令】"));
  EXPECT_TRUE(sc.s->queued.empty());
  EXPECT_FALSE(sc.Send(tickUIMsg{failedGen}));  // the timer chain ends
  sc.s->history.resize(1);

  sc.s->ti.Reset();
  sc.Type("再来一杯");
  sc.Send(Key(term::KeyType::kEnter));
  doneMsg ok;
  ok.assistant = model::Msg{"assistant", "好的", "先查门店"};
  sc.Send(requestDoneMsg{sc.s->turnGen(), ok, nullptr, 0});
  ASSERT_EQ(sc.s->history.size(), 3u);
  EXPECT_EQ(sc.s->history[2].Content, "好的");
  EXPECT_EQ(sc.s->errLine, "");
  std::string view = sc.Screenful();
  EXPECT_THAT(view, HasSubstr("推理 ·"));
  EXPECT_THAT(view, HasSubstr("先查门店"));
}

// A command the table lets run during a turn (quit) does not wait for the turn to end; others do.
TEST(ChatScreen, QuitDuringATurnQuitsAtOnce) {
  Screen sc;
  sc.Type("一杯拿铁");
  sc.Send(Key(term::KeyType::kEnter));
  ASSERT_TRUE(sc.s->busy());
  sc.Type("/version");
  EXPECT_FALSE(IsQuit(sc.Send(Key(term::KeyType::kEnter))));
  EXPECT_EQ(sc.s->queued, std::vector<std::string>{"/version"});
  sc.Type(" /Q ");
  EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::kEnter))));
  EXPECT_EQ(sc.s->queued, std::vector<std::string>{"/version"});
}

// A conversation longer than one request carries says so once, above the reply of the turn that
// first left messages out.
TEST(ChatScreen, ALongConversationIsToldOnceThatOlderMessagesAreLeftOut) {
  Screen sc;
  sc.s->history.push_back(model::Msg{"user", "很长的菜单", ""});
  sc.s->history.push_back(model::Msg{"assistant", std::string(model::kMaxHistoryBytes, 'x'), ""});
  for (int turn = 0; turn < 2; ++turn) {
    sc.s->ti.Reset();
    sc.Type("还有吗");
    sc.Send(Key(term::KeyType::kEnter));
    doneMsg ok;
    ok.assistant = model::Msg{"assistant", "有的", ""};
    sc.Send(requestDoneMsg{sc.s->turnGen(), ok, nullptr, 0});
  }
  int notes = 0;
  for (const auto& m : sc.s->history) notes += m.Content.find("对话较长") != std::string::npos;
  EXPECT_EQ(notes, 1);
  ASSERT_GE(sc.s->history.size(), 5u);
  EXPECT_THAT(sc.s->history[3].Content, HasSubstr("对话较长"));
  EXPECT_EQ(sc.s->history[4].Content, "有的");
}

// The order service's own answers to /store and /menu are drawn for people; the same text as a
// model's reply keeps the reply renderer's columns.
TEST(ChatScreen, DirectServiceAnswersAreDrawnWithLabels) {
  Screen sc;
  const std::string answer =
      R"j({"code":0,"success":true,"data":[{"deptId":363457,"deptName":"岚栖咖啡(国贸店)","address":"北京市朝阳区",)j"
      R"j("distance":755,"businessHours":"07:00-21:00"}]})j";
  sc.s->history.push_back(model::Msg{"user", "/store 39.9 116.4", ""});
  sc.s->history.push_back(model::Msg{"assistant", answer, ""});
  sc.s->history.push_back(model::Msg{"user", "附近有哪些门店", ""});
  sc.s->history.push_back(model::Msg{"assistant", answer, ""});
  std::string text = Plain(sc.s->transcriptText());
  size_t second = text.find("附近有哪些门店");
  ASSERT_NE(second, std::string::npos);
  EXPECT_THAT(text.substr(0, second), HasSubstr("门店"));
  EXPECT_THAT(text.substr(0, second), HasSubstr("755 m"));
  EXPECT_THAT(text.substr(second), Not(HasSubstr("755 m")));

  const std::string failure = R"({"code":404,"success":false,"msg":"门店不存在","data":null})";
  sc.s->history.push_back(model::Msg{"user", "/menu 999", ""});
  sc.s->history.push_back(model::Msg{"assistant", failure, ""});
  EXPECT_THAT(Plain(sc.s->transcriptText()), HasSubstr("门店不存在"));
}

TEST(ChatScreen, EscCancelsTheTurnAndKeepsItsOrders) {
  Screen sc;
  sc.s->orderReg.ingestCreate("100001");
  sc.Type("下单");
  sc.Send(Key(term::KeyType::kEnter));
  ASSERT_TRUE(sc.s->busy());
  uint64_t gen = sc.s->turnGen();
  base::Context turn = sc.s->runCtx;
  sc.Send(Key(term::KeyType::kEsc));
  EXPECT_FALSE(sc.s->busy());
  EXPECT_TRUE(turn.Done());
  EXPECT_TRUE(sc.s->history.empty());
  EXPECT_EQ(sc.s->errLine, "已取消本次请求");
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("正在冲泡")));

  // The cancelled turn reports late: its text is dropped, the order it made is kept.
  auto orders = std::make_shared<model::OrderRegistry>();
  orders->ingestCreate("100001");
  orders->ingestCreate("200002");
  doneMsg late;
  late.err = base::Error("context canceled");
  sc.Send(requestDoneMsg{gen, late, orders, 1});
  EXPECT_EQ(sc.s->errLine, "已取消本次请求");
  ASSERT_EQ(sc.s->orderReg.orders().size(), 2u);
  EXPECT_EQ(sc.s->orderReg.orders()[1].id, "200002");
  // One line says what the service did; it is part of the conversation the next turn sends.
  ASSERT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->history[0].Content, "本轮请求未完成，但点单服务已处理：订单 200002 已创建（待支付）。");
  EXPECT_THAT(sc.Screenful(), HasSubstr("订单 200002 已创建（待支付）"));

  // A turn that fails after cancelling an order says so too, and a queued line is dropped by Esc.
  sc.Type("取消订单");
  sc.Send(Key(term::KeyType::kEnter));
  orders = std::make_shared<model::OrderRegistry>(sc.s->orderReg);
  orders->ingestCancel(R"({"orderId":"200002"})", R"({"code":0,"success":true,"data":{}})");
  doneMsg failed;
  failed.err = base::Error("HTTP 502");
  sc.Send(requestDoneMsg{sc.s->turnGen(), failed, orders, 2});
  ASSERT_EQ(sc.s->history.size(), 2u);
  EXPECT_EQ(sc.s->history[1].Content, "本轮请求未完成，但点单服务已处理：订单 200002 已取消。");
  sc.Type("再来");
  sc.Send(Key(term::KeyType::kEnter));
  sc.Type("一杯");
  sc.Send(Key(term::KeyType::kEnter));
  EXPECT_EQ(sc.s->queued, std::vector<std::string>{"一杯"});
  sc.Send(Key(term::KeyType::kEsc));
  EXPECT_TRUE(sc.s->queued.empty());
  EXPECT_FALSE(sc.s->busy());
}

TEST(ChatScreen, LoginGateKeysAndTokenChecks) {
  Screen sc;
  sc.s->authState = AuthState::kNotLoggedIn;
  std::string gate = sc.Screenful();
  EXPECT_THAT(gate, HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_THAT(gate, HasSubstr("请登录后继续，或退出应用。"));
  EXPECT_THAT(gate, HasSubstr("❯ 1. 登录授权继续"));
  EXPECT_THAT(gate, HasSubstr("↑↓ 选择 · Enter 确认 · Esc 退出"));
  EXPECT_THAT(gate, HasSubstr("未登录 请完成授权"));

  sc.Send(Key(term::KeyType::kUp));
  EXPECT_THAT(sc.Screenful(), HasSubstr("❯ 1. 登录授权继续"));
  sc.Send(Key(term::KeyType::kDown));
  sc.Send(Key(term::KeyType::kDown));
  EXPECT_THAT(sc.Screenful(), HasSubstr("❯ 2. 退出应用"));
  sc.Type("abc");  // no input on the gate
  EXPECT_EQ(sc.s->ti.Value(), "");
  EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::kEnter))));
  EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::kEsc))));

  // A finished login starts a check of its own (the second one); a check answers for its own
  // generation only.
  sc.Send(Key(term::KeyType::kUp));
  sc.Send(Key(term::KeyType::kEnter));
  ASSERT_TRUE(sc.s->busy());
  // The key hint names only the keys that work: Esc while the browser is waited for, none while
  // the login is checked.
  EXPECT_THAT(sc.Screenful(), HasSubstr("等待浏览器登录…"));
  EXPECT_THAT(sc.Screenful(), HasSubstr("Esc 取消登录"));
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("↑↓ 选择")));
  doneMsg in;
  in.text = "登录成功";
  sc.Send(requestDoneMsg{sc.s->turnGen(), in, nullptr, 0});
  EXPECT_EQ(sc.s->authState, AuthState::kChecking);
  EXPECT_THAT(sc.Screenful(), HasSubstr("正在验证登录状态…"));
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("Esc")));
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("Enter")));
  EXPECT_FALSE(IsQuit(sc.Send(Key(term::KeyType::kEsc))));
  sc.Send(zumiraTokenMsg{base::Error("old"), 0});
  EXPECT_EQ(sc.s->authState, AuthState::kChecking);
  sc.Send(zumiraTokenMsg{base::Error("令牌无效"), 1});
  EXPECT_EQ(sc.s->authState, AuthState::kNotLoggedIn);
  EXPECT_THAT(sc.Screenful(), HasSubstr("令牌无效"));
  sc.s->authState = AuthState::kChecking;
  sc.Send(zumiraTokenMsg{std::nullopt, 1});
  EXPECT_EQ(sc.s->authState, AuthState::kLoggedIn);

  // A successful logout returns to the gate, row 1 selected, the conversation kept.
  sc.s->authState = AuthState::kNotLoggedIn;
  sc.Send(Key(term::KeyType::kDown));
  sc.s->authState = AuthState::kLoggedIn;
  sc.s->history.push_back(model::Msg{"user", "我的订单", ""});
  sc.s->prepareRequestCtx();
  uint64_t gen = sc.s->beginRequest("正在退出登录…");
  doneMsg out;
  out.text = "已退出登录";
  out.afterLogout = true;
  sc.Send(requestDoneMsg{gen, out, nullptr, 0});
  EXPECT_EQ(sc.s->authState, AuthState::kNotLoggedIn);
  EXPECT_THAT(sc.Screenful(), HasSubstr("❯ 1. 登录授权继续"));
  EXPECT_EQ(sc.s->history.size(), 1u);
}

TEST(ChatScreen, UpAndDownWalkTheInputsRowsThenThePrompts) {
  Screen sc;
  testing::WriteFileOrDie(promptHistory::pathIn(sc.dir.path()), "\"拿铁\"\n\"美式\\n少冰\"\n");
  auto value = [&] { return sc.s->ti.Value(); };
  sc.Type("草稿");
  sc.Send(Key(term::KeyType::kUp));
  EXPECT_EQ(value(), "美式\n少冰");
  // The caret is on the entry's last row: Up first moves to its first row.
  sc.Send(Key(term::KeyType::kUp));
  EXPECT_EQ(value(), "美式\n少冰");
  EXPECT_EQ(sc.s->ti.CursorRow(), 0);
  sc.Send(Key(term::KeyType::kUp));
  EXPECT_EQ(value(), "拿铁");
  sc.Send(Key(term::KeyType::kUp));  // nothing older
  EXPECT_EQ(value(), "拿铁");
  sc.Send(Key(term::KeyType::kDown));
  sc.Send(Key(term::KeyType::kDown));
  EXPECT_EQ(value(), "草稿");
  EXPECT_THAT(sc.Screenful(), HasSubstr("→ 草稿"));

  // Ctrl+C in a search ends it and clears the line.
  sc.Send(Ctrl("r"));
  sc.Type("式");
  EXPECT_EQ(value(), "美式\n少冰");
  EXPECT_THAT(sc.Screenful(), HasSubstr("历史搜索「式」：美式"));
  sc.Send(Ctrl("c"));
  EXPECT_FALSE(sc.s->searching);
  EXPECT_EQ(value(), "");
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("历史搜索")));

  // With the slash panel open, Up and Down move its selection.
  sc.Type("/");
  sc.Send(Key(term::KeyType::kDown));
  EXPECT_EQ(value(), "/");
  EXPECT_THAT(sc.Screenful(), HasSubstr("› /clear"));
}

TEST(ChatScreen, InputHygiene) {
  struct Case {
    std::string in, clean;
  } cases[] = {
      {"", ""},
      {"拿铁", "拿铁"},
      {"a[<64;10;5Mb", "ab"},
      {"[<0;1;2m[<0;1;2M", ""},
      {"x\x1b[<0;1;2M", "x"},
      {"[<1;2M", "[<1;2M"},  // two numbers: not a report
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeTextInput(c.in), c.clean) << c.in;
  EXPECT_TRUE(isOrphanedSgrMouseKeyLeak(Runes("[<64;10;5M[<65;10;5M")));
  EXPECT_TRUE(isOrphanedSgrMouseKeyLeak(Runes("a\x1b")));
  EXPECT_FALSE(isOrphanedSgrMouseKeyLeak(Runes("你好[<64;10;5M")));
  EXPECT_FALSE(isOrphanedSgrMouseKeyLeak(Key(term::KeyType::kEnter)));

  Screen sc;
  term::KeyMsg paste = Runes("第一行\n第二行[<64;10;5M");
  paste.paste = true;
  sc.Send(paste);
  EXPECT_EQ(sc.s->ti.Value(), "第一行\n第二行");

  // The transcript's keys scroll it and leave the input alone (Ctrl+U and Ctrl+D too); Up and Down
  // belong to the input (its rows and the prompt history).
  for (auto [k, scroll] : {std::pair{Key(term::KeyType::kPgUp), true},
                           {Key(term::KeyType::kUp), false},
                           {Key(term::KeyType::kDown), false},
                           {Ctrl("u"), true},
                           {Ctrl("d"), true},
                           {Ctrl("a"), false},
                           {Runes("u"), false}}) {
    Screen typed;
    Converse(*typed.s, 30);
    typed.Send(Key(term::KeyType::kPgUp));
    typed.Send(Key(term::KeyType::kPgUp));
    typed.Type("ab");
    const int at = typed.s->vp.YOffset();
    typed.Send(k);
    EXPECT_EQ(typed.s->vp.YOffset() != at, scroll) << k.String();
    if (scroll) {
      EXPECT_EQ(typed.s->ti.Value(), "ab") << k.String();
    }
  }
}

TEST(ChatScreen, TranscriptBlocksMatchTheWholeText) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{60, 30});
  sc.s->history = {
      model::Msg{"user", "要一杯拿铁，顺便看看附近门店有哪些，越近越好谢谢", ""},
      model::Msg{"assistant", "| 门店 | 距离 |\n|---|---|\n| 国贸店 | 300m |\n| 三里屯店 | 1.2km |", "想一想"},
      model::Msg{"assistant", "**好的**，已为您下单。", ""},
  };
  sc.Send(term::WindowSizeMsg{60, 30});
  // The messages' blocks (after the top block) read as the whole transcript drawn at once.
  term::Viewport mine = sc.s->vp;
  const int lines = mine.TotalLines() - mine.BlockStart(1);
  mine.SetHeight(lines);
  mine.SetYOffset(mine.BlockStart(1));
  term::Viewport whole(60, lines);
  whole.SetContent(sc.s->bodyPad.Width(sc.s->transcriptWidth() + 2).Render(sc.s->transcriptText()));
  EXPECT_EQ(mine.TotalLines() - mine.BlockStart(1) + 1, whole.TotalLines());
  const std::string va = mine.View(), vb = whole.View();
  auto a = term::SplitLines(va), b = term::SplitLines(vb);
  ASSERT_EQ(a.size(), static_cast<size_t>(lines));
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(base::Trim(Plain(std::string(a[i]))), base::Trim(Plain(std::string(b[i])))) << i;
}

TEST(ChatScreen, ReasoningStreamsIntoLinesBrokenOnce) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{60, 30});
  sc.Type("想");
  sc.Send(Key(term::KeyType::kEnter));
  auto shared = sc.s->turnProgress();
  std::string all;
  // The engine hands over the text so far; the screen takes only what is new at each tick.
  const std::string words[] = {"先看", "门店 ", "再看菜单，", "\x1b]0;x\x07然后", "下单。"};
  for (const auto& piece : words) {
    all += piece;
    shared->Reasoning(all);
    sc.Send(tickUIMsg{sc.s->turnGen()});
  }
  EXPECT_EQ(shared->reasoning, all);
  std::string view = sc.Screenful();
  EXPECT_THAT(view, HasSubstr("推理 ·"));
  EXPECT_THAT(view, HasSubstr("先看门店 再看菜单，然后下单。"));
  EXPECT_THAT(view, Not(HasSubstr("0;x")));
  // A long stream wraps at the width, each line once, the same as the whole text drawn at once.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "推理第" + std::to_string(i) + "步 ";
  shared->Progress("模型推理中…");  // a new model request: its reasoning replaces the last one's
  for (size_t n = 7; n <= longText.size(); n += 7) {
    shared->Reasoning(std::string_view(longText).substr(0, n));
    if (n % 91 == 0) sc.Send(tickUIMsg{sc.s->turnGen()});
  }
  shared->Reasoning(longText);
  sc.Send(tickUIMsg{sc.s->turnGen()});
  const int room = sc.s->transcriptWidth() - 2;
  std::string expected = term::Wrap(longText, room);
  std::string got;
  term::Viewport vp = sc.s->vp;
  vp.SetHeight(100000);
  vp.GotoTop();
  bool in = false;
  const std::string drawn = vp.View();
  for (auto l : term::SplitLines(drawn)) {
    std::string p = base::Trim(Plain(std::string(l)));
    if (p == "推理 ·") {
      in = true;
      continue;
    }
    if (!in) continue;
    if (p.empty()) break;
    got += (got.empty() ? "" : "\n") + p;
  }
  std::string trimmed;
  for (auto l : term::SplitLines(expected)) trimmed += (trimmed.empty() ? "" : "\n") + base::Trim(std::string(l));
  EXPECT_EQ(got, trimmed);
  EXPECT_THAT(got, Not(HasSubstr("先看门店")));
}

TEST(ChatScreen, APaymentBlockIsShownWholeOrInThePanel) {
  const std::string url = "https://pay.example/order/pay?orderId=1234567890";
  std::string drawing;
  for (int i = 0; i < 19; ++i)
    drawing += (i ? "\n" : "") +
               std::string(i % 2 ? "█▀▄ ▀█▄█ ▀▄█▀ █▄▀ ▄▀█▀ ▄█▀▄ ▀▄█ █▀▄▀ ▄" : "▄▀█ ▄█▀ █▄▀█ ▀▄ █▀▄█ ▀█▄▀ █▀ ▄█▀▄ ▀▄█");
  const std::string reply = "已下单，请扫码支付。\n\n【扫码支付】\n" + drawing + "\n" + url + "\n";
  for (auto [w, h, panel] : {std::tuple{120, 40, false}, {80, 24, true}, {40, 15, true}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Screen sc;
    sc.Send(term::WindowSizeMsg{w, h});
    sc.Type("下单");
    sc.Send(Key(term::KeyType::kEnter));
    doneMsg ok;
    ok.assistant = model::Msg{"assistant", reply, ""};
    sc.s->orderReg.ingestCreate("1234567890");
    sc.Send(requestDoneMsg{sc.s->turnGen(), ok, nullptr, 0});
    EXPECT_EQ(sc.s->mode() == screenMode::kPay, panel);
    std::string view = sc.s->View().text;
    std::string plain = Plain(view);
    // The link is there as text and as a hyperlink.
    EXPECT_THAT(view, HasSubstr("\x1b]8;;" + url + "\x1b\\"));
    std::string joined;
    for (auto l : term::SplitLines(plain)) joined += base::Trim(std::string(l));
    EXPECT_THAT(joined, HasSubstr(url));
    if (w >= 80) {
      // The whole drawing, never wrapped.
      int first = RowOf(plain, "▄▀█ ▄█▀ █▄▀█");
      ASSERT_GE(first, 0) << plain;
      EXPECT_THAT(std::string(term::SplitLines(plain)[static_cast<size_t>(first + 18)]), HasSubstr("▄▀█ ▄█▀ █▄▀█"));
    } else {
      // Too short for the drawing in the panel, too narrow in the transcript: one line says so.
      EXPECT_THAT(plain, HasSubstr("终端太矮，二维码需要 23 行"));
      EXPECT_THAT(plain, Not(HasSubstr("█▄▀█")));
      sc.Send(Key(term::KeyType::kEsc));
      std::string transcript = sc.Screenful();
      EXPECT_THAT(transcript, HasSubstr("终端太窄，二维码需要 38 列"));
      EXPECT_THAT(transcript, Not(HasSubstr("█▄▀█")));
      sc.Type("/pay");
      sc.Send(Key(term::KeyType::kEnter));
    }
    if (!panel) continue;
    EXPECT_THAT(plain, HasSubstr("订单 1234567890"));
    EXPECT_THAT(plain, HasSubstr("Esc 返回对话"));
    sc.Send(Key(term::KeyType::kEsc));
    EXPECT_NE(sc.s->mode(), screenMode::kPay);
    EXPECT_THAT(sc.Screenful(), HasSubstr("┌─"));
    // /pay opens it again while the conversation holds the link; after /clear it has none.
    sc.Type("/pay");
    sc.Send(Key(term::KeyType::kEnter));
    EXPECT_EQ(sc.s->mode(), screenMode::kPay);
    // The login gate stands before the panel: it is drawn and takes the keys.
    sc.s->authState = AuthState::kNotLoggedIn;
    EXPECT_THAT(sc.Screenful(), HasSubstr("请登录后继续"));
    EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::kEsc))));
    sc.s->authState = AuthState::kLoggedIn;
    EXPECT_EQ(sc.s->mode(), screenMode::kPay);
    sc.Send(Key(term::KeyType::kEsc));
    sc.s->ti.SetValue("/clear");
    sc.Send(Key(term::KeyType::kEnter));
    sc.Type("/pay");
    sc.Send(Key(term::KeyType::kEnter));
    EXPECT_NE(sc.s->mode(), screenMode::kPay);
    EXPECT_EQ(sc.s->history.back().Content, "当前对话还没有支付二维码。");
  }
}

TEST(ChatScreen, TheMouseIsReportedOnlyWhileTheWelcomeLinkIsShown) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{100, 40});
  term::Frame start = sc.s->View();
  ASSERT_TRUE(start.mouse);
  EXPECT_EQ(*start.mouse, term::MouseMode::kClicks);
  EXPECT_THAT(Plain(start.text), HasSubstr("Shift+拖动可选择文字"));
  Converse(*sc.s, 30);
  term::Frame later = sc.s->View();
  ASSERT_TRUE(later.mouse);
  EXPECT_EQ(*later.mouse, term::MouseMode::kOff);
  EXPECT_THAT(Plain(later.text), Not(HasSubstr("Shift+拖动")));
}

}  // namespace
}  // namespace zumira::chat
