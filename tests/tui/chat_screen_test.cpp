// The chat screen driven by messages, without a terminal: keys, the double-press rule, submit and
// completion, cancelling with Esc, the login gate, the suggestion panels and the layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "term/width.h"
#include "term/wrap.h"
#include "testing/support.h"
#include "tui/chat_screen.h"

namespace zumira::tui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = chatScreen::Clock;

term::KeyMsg Key(term::KeyType type) {
  term::KeyMsg k;
  k.type = type;
  return k;
}
term::KeyMsg Runes(std::string text) {
  term::KeyMsg k = Key(term::KeyType::Runes);
  k.text = std::move(text);
  return k;
}
term::KeyMsg Ctrl(std::string letter) {
  term::KeyMsg k = Key(term::KeyType::Ctrl);
  k.text = std::move(letter);
  return k;
}
config::ModelCfg Profile(std::string base, std::string key, std::string model) {
  config::ModelCfg p;
  p.BaseURL = std::move(base);
  p.APIKey = std::move(key);
  p.Model = std::move(model);
  return p;
}
// Looks at the type of the callable held in the command without running it; an empty command or
// one of another type is not a quit.
bool IsQuit(const term::Cmd& c) { return c && c.target<term::QuitCmd>() != nullptr; }

std::string Plain(const std::string& s) { return term::StripEscapes(s); }

// A screen on a configuration with three profiles, logged in, at 100 × 40.
struct Screen {
  // The directory and cfg are declared before the screen, so they are destroyed after it: the
  // screen is given a pointer to cfg and a path inside the directory.
  testing::TempDir dir;
  config::Config cfg;
  std::unique_ptr<chatScreen> s;
  Clock::time_point t0 = Clock::now();
  // The time the screen sees. It stands still until a test moves it, so the double-press limits
  // are tested without sleeping.
  Clock::time_point clock = t0;

  Screen() {
    cfg.Models.Active = "beta";
    // The text "seek" sits in a different field of each profile: alpha's key, beta's model id and
    // gamma's address. The model picker test relies on this to tell which fields are searched.
    cfg.Models.Profiles["alpha"] = Profile("https://a.example/v1", "k-secret-seek", "gpt-x");
    cfg.Models.Profiles["beta"] = Profile("https://b.example/v1", "k2", "deepseek-chat");
    cfg.Models.Profiles["gamma"] = Profile("https://seek.example/v1", "k3", "g");
    cfg.Updates.DisableUpdateCheck = true;
    s = newChatScreen(base::Context::Background(), &cfg, dir.Sub("config.json"), "beta", "sys");
    // Set directly to get past the login gate; the gate's own test sets it back.
    s->authState = AuthState::kLoggedIn;
    // The lambda holds this, so a Screen must stay where it was constructed.
    s->now = [this] { return clock; };
    s->Update(term::WindowSizeMsg{100, 40});
  }
  // The returned command is handed back but not run. Tests therefore play the outside world
  // themselves, sending the ticks and results that a running program would deliver.
  term::Cmd Send(const term::Msg& m) { return s->Update(m); }
  // One key per character, as a terminal delivers typing.
  void Type(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so n grows until the next one
      // starts: the three bytes of "拿" go out as one key.
      size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      Send(Runes(text.substr(i, n)));
      i += n;
    }
  }
  std::string Screenful() { return Plain(s->View().text); }
};

// The input is 8 columns narrower than the screen and at least 8 wide; the viewport is 4 narrower
// and at least 20. For the heights, 16 rows less 8 give 8, 17 less 24 fall back to the minimum of
// 3, and 60 less 24 give 36.
TEST(ChatScreen, WindowSizeSetsInputAndViewportSizes) {
  struct Case {
    int w, h, input, vpW, vpH;
  } cases[] = {
      {10, 10, 8, 20, 3},     // narrowest input, the viewport's minimum width and height
      {100, 16, 92, 96, 8},   // reserve 8 up to 16 rows
      {100, 17, 92, 96, 3},   // reserve 24 from 17 rows
      {200, 60, 192, 196, 36},
  };
  for (const auto& c : cases) {
    Screen sc;
    sc.Send(term::WindowSizeMsg{c.w, c.h});
    EXPECT_EQ(sc.s->ti.width, c.input) << c.w << "x" << c.h;
    EXPECT_EQ(sc.s->vp.Width(), c.vpW) << c.w << "x" << c.h;
    EXPECT_EQ(sc.s->vp.Height(), c.vpH) << c.w << "x" << c.h;
  }
}

TEST(ChatScreen, ViewFillsTheScreenExactlyAndTheViewportTakesTheRest) {
  for (auto [w, h] : {std::pair{200, 60}, {120, 50}, {80, 24}, {20, 6}, {100, 10}}) {
    Screen sc;
    sc.Send(term::WindowSizeMsg{w, h});
    std::string view = sc.s->View().text;
    auto lines = term::SplitLines(view);
    EXPECT_EQ(static_cast<int>(lines.size()), h) << w << "x" << h;
    // Widths are measured in cells on the styled line; only the failure message strips the
    // escapes.
    for (auto l : lines) EXPECT_LE(term::StringWidth(l), w) << w << "x" << h << ": " << Plain(std::string(l));
    EXPECT_GE(sc.s->vp.Height(), 3);
    // The input box and the footer stay in sight however short the screen is.
    std::string plain = Plain(view);
    // Of the sizes above, only 20x6 is exempt from this check.
    if (h >= 8) {
      EXPECT_THAT(plain, HasSubstr("→")) << w << "x" << h;
      EXPECT_THAT(plain, HasSubstr("beta · ")) << w << "x" << h;
    }
  }
}

TEST(ChatScreen, SlashPanelTakesElevenRowsFromTheViewport) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{120, 60});
  // Both heights are read after a View, so the comparison is between two drawn frames, without and
  // with the panel.
  sc.s->View();
  int without = sc.s->vp.Height();
  sc.Type("/");
  std::string view = sc.Screenful();
  EXPECT_EQ(sc.s->vp.Height(), without - 11);
  EXPECT_THAT(view, HasSubstr("指令候选（非输入框）"));
  EXPECT_THAT(view, HasSubstr("› /help · /? /h"));
  EXPECT_THAT(view, HasSubstr("  /quit · /exit /q     退出"));
  EXPECT_THAT(view, HasSubstr("… 共 11 条"));
  std::string panel = Plain(sc.s->slashPanelView());
  EXPECT_EQ(term::BlockHeight(panel), 11);
  EXPECT_THAT(panel, HasSubstr("/login "));
  EXPECT_THAT(panel, Not(HasSubstr("/logout")));  // the ninth and later are not listed
  // This searches the styled text, not the stripped one, so it also requires that no escape
  // sequence splits the hint.
  EXPECT_EQ(sc.s->slashPanelView().find("↑↓ 选择 · Tab 确认填入 · Shift+Tab 上一条 · Enter 执行") != std::string::npos, true);

  // ↑ wraps to the eleventh entry, which is not shown; tab still completes it.
  sc.Send(Key(term::KeyType::Up));
  // The selection counts from 0, so the last of eleven entries is 10, and one step down from there
  // wraps back to 0.
  EXPECT_EQ(sc.s->slashSel, 10);
  sc.Send(Key(term::KeyType::Down));
  EXPECT_EQ(sc.s->slashSel, 0);
  sc.Send(Key(term::KeyType::Up));
  sc.Send(Key(term::KeyType::Tab));
  EXPECT_EQ(sc.s->ti.Value(), "/menu ");
}

TEST(ChatScreen, SlashMatchingAndCompletion) {
  Screen sc;
  auto names = [&](const std::string& in) {
    std::vector<std::string> out;
    for (const auto& c : sc.s->slashMatches(in)) out.push_back(c.Name);
    return out;
  };
  EXPECT_EQ(names("/").size(), 11u);
  // Matches come in the order of the command table, not alphabetically: menu stands last.
  EXPECT_EQ(names("/m"), (std::vector<std::string>{"model", "models", "menu"}));
  // quit is found through its alias /exit, and case is ignored.
  EXPECT_EQ(names("/E"), (std::vector<std::string>{"quit"}));
  EXPECT_EQ(names("/c"), (std::vector<std::string>{"clear", "config"}));
  // A space ends the command word, and text without a leading slash is not a command; neither has
  // suggestions.
  EXPECT_TRUE(names("/model x").empty());
  EXPECT_TRUE(names("hello").empty());

  // Relies on model being the fourth entry of the table; reordering the commands breaks the lines
  // below.
  const auto& model = slashCommands()[3];
  EXPECT_EQ(applySlashToInput("/mo", model), "/model ");
  // An argument already typed survives the completion with its surrounding blanks trimmed. Without
  // one, the result ends in a space, ready for it.
  EXPECT_EQ(applySlashToInput("/mo  gpt ", model), "/model gpt");
  EXPECT_EQ(applySlashToInput("/", model), "/model ");
  EXPECT_EQ(applySlashToInput("x", model), "/model ");

  // One suggestion: ↑ scrolls instead of moving the selection; tab on an argument-bearing
  // partial word (no match) changes nothing.
  sc.Type("/v");
  sc.Send(Key(term::KeyType::Up));
  EXPECT_EQ(sc.s->slashSel, 0);
  sc.Send(Key(term::KeyType::Tab));
  EXPECT_EQ(sc.s->ti.Value(), "/version ");
  // Sets the text directly instead of typing it, so that the Tab below meets a finished "/mo x".
  sc.s->ti.SetValue("/mo x");
  sc.Send(Key(term::KeyType::Tab));
  EXPECT_EQ(sc.s->ti.Value(), "/mo x");
}

TEST(ChatScreen, ModelPickerMatchesNamesModelsAndAddressesButNeverKeys) {
  Screen sc;
  auto names = [&](const std::string& in) {
    std::vector<std::string> out;
    // A star marks the active profile in the expected lists.
    for (const auto& e : sc.s->modelPickerMatches(in)) out.push_back((e.Active ? "*" : "") + e.Name);
    return out;
  };
  EXPECT_EQ(names("/model"), (std::vector<std::string>{"alpha", "*beta", "gamma"}));
  // alpha is missing although its key contains "seek".
  EXPECT_EQ(names("/MODEL seek"), (std::vector<std::string>{"*beta", "gamma"}));  // model id, base URL
  EXPECT_TRUE(names("/model secret").empty());                                     // keys are not searched
  // "/models" is a command of its own, so the picker must not take it for "/model" with more text.
  EXPECT_TRUE(names("/models").empty());
  EXPECT_EQ(applyModelToInput("/model be", "beta"), "/model beta ");
  EXPECT_EQ(applyModelToInput("x", "beta"), "/model beta ");

  sc.Type("/model");
  std::string view = sc.Screenful();
  EXPECT_THAT(view, HasSubstr("模型候选（非输入框）"));
  EXPECT_THAT(view, HasSubstr("›   alpha"));
  EXPECT_THAT(view, HasSubstr("  * beta"));
  EXPECT_THAT(view, HasSubstr("↑↓ 选择 · Tab 确认填入 · Enter 切换"));
  sc.Send(Key(term::KeyType::Down));
  sc.Send(Key(term::KeyType::Down));
  sc.Send(Key(term::KeyType::Down));  // wraps to alpha
  sc.Send(Key(term::KeyType::Down));  // beta
  EXPECT_EQ(sc.s->modelPickerSelectedName(sc.s->ti.Value()), "beta");
  // Enter switches to the highlighted profile and clears the conversation.
  sc.s->history.push_back(model::Msg{"user", "earlier", ""});
  // The screen starts on beta, so without this the switch to beta could not be told from no
  // change.
  sc.s->activeModel = "alpha";
  sc.Send(Key(term::KeyType::Enter));
  EXPECT_EQ(sc.s->activeModel, "beta");
  // The earlier message is gone; the single entry left is the notice of the switch.
  ASSERT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->history[0].Content, "已切换模型: beta");
}

TEST(ChatScreen, CtrlCDoublePressRule) {
  Screen sc;
  using std::chrono::milliseconds;
  sc.Type("abc");
  // The first press clears the input and arms the exit; it does not quit.
  EXPECT_FALSE(IsQuit(sc.Send(Ctrl("c"))));
  EXPECT_EQ(sc.s->ti.Value(), "");
  EXPECT_THAT(sc.Screenful(), HasSubstr("Ctrl+C again to exit."));

  sc.clock += milliseconds(150);  // within 200 ms: the same press
  EXPECT_FALSE(IsQuit(sc.Send(Ctrl("c"))));
  // The ignored press at 150 ms must not restart the count. If it did, this one would come only
  // 100 ms later and be ignored as well.
  sc.clock += milliseconds(100);  // 250 ms after the accepted press
  EXPECT_TRUE(IsQuit(sc.Send(Ctrl("c"))));

  Screen late;
  late.Send(Ctrl("c"));
  late.clock += milliseconds(2100);
  EXPECT_FALSE(IsQuit(late.Send(Ctrl("c"))));  // too late: a first press again
  late.clock += milliseconds(1000);
  // The press at 2100 ms counts as a new first one, so this interrupt, 1000 ms after it, completes
  // the pair.
  EXPECT_TRUE(IsQuit(late.Send(ctrlCInterruptMsg{})));  // SIGINT follows the same rule

  Screen typed;
  typed.Send(Ctrl("c"));
  typed.Type("x");  // typing forgets the first press
  EXPECT_THAT(typed.Screenful(), Not(HasSubstr("Ctrl+C again to exit.")));
  // Half a second is inside the window in which a second press quits, so only the typing in
  // between can explain that this one does not.
  typed.clock += milliseconds(500);
  EXPECT_FALSE(IsQuit(typed.Send(Ctrl("c"))));
  EXPECT_EQ(typed.s->ti.Value(), "");
}

TEST(ChatScreen, SubmitAndCompletion) {
  Screen sc;
  sc.Send(Key(term::KeyType::Enter));  // empty: nothing
  EXPECT_FALSE(sc.s->busy);
  sc.Type("  ");
  // An empty command converts to false: blank input starts nothing.
  EXPECT_FALSE(sc.Send(Key(term::KeyType::Enter)));
  EXPECT_FALSE(sc.s->busy);

  // Help runs without a slash and in mixed case. Its text joins the history as an assistant
  // message and stays there for the counts below.
  sc.Type("HeLp");
  sc.Send(Key(term::KeyType::Enter));
  ASSERT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->history[0].Role, "assistant");
  EXPECT_THAT(sc.s->history[0].Content, HasSubstr("【会话内 / 指令】"));

  sc.Type("一杯拿铁");
  term::Cmd ask = sc.Send(Key(term::KeyType::Enter));
  EXPECT_TRUE(ask);
  EXPECT_TRUE(sc.s->busy);
  EXPECT_EQ(sc.s->history.back().Content, "一杯拿铁");
  EXPECT_THAT(sc.Screenful(), HasSubstr("⠋ Zumira 正在冲泡…"));
  // The tick carries the current turn's number and moves the spinner on by one frame; no real
  // timer is involved.
  sc.Send(tickUIMsg{sc.s->busyGen});
  EXPECT_THAT(sc.Screenful(), HasSubstr("⠙ Zumira 正在冲泡…"));
  EXPECT_EQ(sc.s->pickerPanelView(), "");

  // Typing during the turn goes into the input; Enter waits.
  sc.Type("/m");
  EXPECT_EQ(sc.s->ti.Value(), "/m");
  EXPECT_FALSE(sc.Send(Key(term::KeyType::Enter)));
  EXPECT_EQ(sc.s->slashPanelView(), "");  // hidden while busy

  // A failure takes the user's message back out.
  doneMsg failed;
  failed.err = base::Error("模型请求失败: HTTP 500");
  // Stands in for the end of the request, which never ran. The message carries the turn's number,
  // by which the screen tells a current result from a late one.
  sc.Send(requestDoneMsg{sc.s->busyGen, failed, nullptr, 0});
  EXPECT_FALSE(sc.s->busy);
  // Only the help text from the start of the test is left.
  EXPECT_EQ(sc.s->history.size(), 1u);
  EXPECT_EQ(sc.s->errLine, "模型请求失败: HTTP 500");
  EXPECT_FALSE(sc.Send(tickUIMsg{sc.s->busyGen}));  // the timer chain ends

  // The "/m" typed during the turn is still in the input and would otherwise run into the next
  // message.
  sc.s->ti.Reset();
  sc.Type("再来一杯");
  sc.Send(Key(term::KeyType::Enter));
  doneMsg ok;
  ok.assistant = model::Msg{"assistant", "好的", "先查门店"};
  sc.Send(requestDoneMsg{sc.s->busyGen, ok, nullptr, 0});
  // The help text, the new question and its answer; the failed question has left no trace.
  ASSERT_EQ(sc.s->history.size(), 3u);
  EXPECT_EQ(sc.s->history[2].Content, "好的");
  EXPECT_EQ(sc.s->errLine, "");
  std::string view = sc.Screenful();
  // The third field of the answer is shown under a reasoning heading of its own.
  EXPECT_THAT(view, HasSubstr("推理 ·"));
  EXPECT_THAT(view, HasSubstr("先查门店"));
}

TEST(ChatScreen, EscCancelsTheTurnAndKeepsItsOrders) {
  Screen sc;
  sc.s->orderReg.ingestCreate("100001");
  sc.Type("下单");
  sc.Send(Key(term::KeyType::Enter));
  ASSERT_TRUE(sc.s->busy);
  // Number and context are copied before Esc: the late report below needs the old number, and the
  // copy shows that cancelling reached the context the turn was given.
  uint64_t gen = sc.s->busyGen;
  base::Context turn = sc.s->runCtx;
  sc.Send(Key(term::KeyType::Esc));
  EXPECT_FALSE(sc.s->busy);
  EXPECT_TRUE(turn.Done());
  EXPECT_TRUE(sc.s->history.empty());
  EXPECT_EQ(sc.s->errLine, "已取消本次请求");
  EXPECT_THAT(sc.Screenful(), Not(HasSubstr("正在冲泡")));

  // The cancelled turn reports late: its text is dropped, the order it made is kept.
  auto orders = std::make_shared<model::OrderRegistry>();
  // The registry repeats an order the screen already knows and adds a new one. Merging must give
  // two orders, not three.
  orders->ingestCreate("100001");
  orders->ingestCreate("200002");
  doneMsg late;
  late.err = base::Error("context canceled");
  sc.Send(requestDoneMsg{gen, late, orders, 1});
  // The late "context canceled" must not replace the notice shown when Esc was pressed.
  EXPECT_EQ(sc.s->errLine, "已取消本次请求");
  ASSERT_EQ(sc.s->orderReg.orders().size(), 2u);
  EXPECT_EQ(sc.s->orderReg.orders()[1].id, "200002");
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

  sc.Send(Key(term::KeyType::Up));
  // The gate's selection stops at both ends, unlike the suggestion panels, which wrap: Up stays on
  // row 0, and two Downs end on row 1.
  EXPECT_EQ(sc.s->gateSel, 0);
  sc.Send(Key(term::KeyType::Down));
  sc.Send(Key(term::KeyType::Down));
  EXPECT_EQ(sc.s->gateSel, 1);
  sc.Type("abc");  // no input on the gate
  EXPECT_EQ(sc.s->ti.Value(), "");
  // Row 1 is the exit entry, so Enter quits here; Esc quits from either row.
  EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::Enter))));
  EXPECT_TRUE(IsQuit(sc.Send(Key(term::KeyType::Esc))));

  // A check answers for its own generation only.
  sc.s->authState = AuthState::kChecking;
  EXPECT_THAT(sc.Screenful(), HasSubstr("正在验证登录状态…"));
  // While the check is running, Esc does not quit as it does on the gate.
  EXPECT_FALSE(IsQuit(sc.Send(Key(term::KeyType::Esc))));
  sc.s->authCheckGen = 2;
  // The screen now expects generation 2, so the failure of check 1 must leave the state alone.
  sc.Send(zumiraTokenMsg{base::Error("old"), 1});
  EXPECT_EQ(sc.s->authState, AuthState::kChecking);
  sc.Send(zumiraTokenMsg{base::Error("令牌无效"), 2});
  EXPECT_EQ(sc.s->authState, AuthState::kNotLoggedIn);
  EXPECT_THAT(sc.Screenful(), HasSubstr("令牌无效"));
  sc.s->authState = AuthState::kChecking;
  // No error means that the token was accepted.
  sc.Send(zumiraTokenMsg{std::nullopt, 2});
  EXPECT_EQ(sc.s->authState, AuthState::kLoggedIn);

  // A successful logout returns to the gate, row 1 selected, the conversation kept.
  sc.s->history.push_back(model::Msg{"user", "我的订单", ""});
  // Moved off the first row so that the reset to 0 after logout can be seen.
  sc.s->gateSel = 1;
  // Starts a turn by hand instead of through a typed command, with the context prepared first.
  // beginRequest returns the number that the result below has to carry.
  sc.s->prepareRequestCtx();
  uint64_t gen = sc.s->beginRequest("正在退出登录…");
  doneMsg out;
  out.text = "已退出登录";
  out.afterLogout = true;
  sc.Send(requestDoneMsg{gen, out, nullptr, 0});
  EXPECT_EQ(sc.s->authState, AuthState::kNotLoggedIn);
  EXPECT_EQ(sc.s->gateSel, 0);
  EXPECT_EQ(sc.s->history.size(), 1u);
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
  // A report is "[<", three numbers and a final M or m, with or without the escape byte before it.
  // It is cut out wherever it stands, and the text on both sides is joined.
  for (const auto& c : cases) EXPECT_EQ(sanitizeTextInput(c.in), c.clean) << c.in;
  // A key made up of nothing but reports counts as a leak, and so does one with a stray escape
  // byte.
  EXPECT_TRUE(isOrphanedSgrMouseKeyLeak(Runes("[<64;10;5M[<65;10;5M")));
  EXPECT_TRUE(isOrphanedSgrMouseKeyLeak(Runes("a\x1b")));
  // Real text with a report behind it is not a leak: dropping the whole key would lose what the
  // user typed.
  EXPECT_FALSE(isOrphanedSgrMouseKeyLeak(Runes("你好[<64;10;5M")));
  EXPECT_FALSE(isOrphanedSgrMouseKeyLeak(Key(term::KeyType::Enter)));

  Screen sc;
  term::KeyMsg paste = Runes("第一行\n第二行[<64;10;5M");
  paste.paste = true;
  sc.Send(paste);
  // The line break becomes a space, as the input holds one line, and the mouse report at the end
  // is removed.
  EXPECT_EQ(sc.s->ti.Value(), "第一行 第二行");

  // The letters u and d scroll only together with Ctrl; a plain "u" has to remain ordinary typing.
  for (auto [k, scroll] : {std::pair{Key(term::KeyType::PgUp), true}, {Key(term::KeyType::Up), true},
                           {Ctrl("u"), true}, {Ctrl("d"), true}, {Ctrl("a"), false}, {Runes("u"), false}}) {
    EXPECT_EQ(isChatViewportScrollKey(k), scroll) << k.String();
  }
}

TEST(ChatScreen, TranscriptBlocksMatchTheWholeText) {
  Screen sc;
  sc.Send(term::WindowSizeMsg{60, 30});
  // The three messages cover a plain user line, a table with reasoning attached, and bold text,
  // since each may be laid out differently.
  sc.s->history = {
      model::Msg{"user", "要一杯拿铁，顺便看看附近门店有哪些，越近越好谢谢", ""},
      model::Msg{"assistant", "| 门店 | 距离 |\n|---|---|\n| 国贸店 | 300m |\n| 三里屯店 | 1.2km |", "想一想"},
      model::Msg{"assistant", "**好的**，已为您下单。", ""},
  };
  sc.s->View();
  std::string blocks = sc.s->vp.View();
  // The copy made below takes over the scroll position, so it has to start at the first line like
  // the fresh viewport it is compared with.
  sc.s->vp.GotoTop();
  // The reference gets the transcript as one text at the same width, so lines wrap alike. Its 200
  // rows are far more than these messages need, so the comparison covers all of them and not just
  // one screenful.
  term::Viewport whole(sc.s->vp.Width(), 200);
  whole.SetContent(sc.s->transcriptText());
  // A copy, so that raising its height leaves the screen's own viewport as it was.
  term::Viewport mine = sc.s->vp;
  mine.SetHeight(200);
  EXPECT_EQ(mine.TotalLines(), whole.TotalLines());
  EXPECT_EQ(mine.View(), whole.View());
  EXPECT_FALSE(blocks.empty());
}

}  // namespace
}  // namespace zumira::tui
