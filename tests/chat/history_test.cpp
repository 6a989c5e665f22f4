// The chat's input across chats and lines: ↑ recalls the prompts of an earlier chat, Ctrl+R
// searches them, a key given to /models never reaches the history file, and a long prompt wraps
// in a growing input box: the built binary in tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "base/strings.h"
#include "chat/chat_session.h"
#include "term/width.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

using ChatHistory = ChatSuite;

// The screen with the box's sides, the input's arrow and blanks taken out, lines joined.
std::string Squeezed(const std::string& screen) {
  std::string out = screen;
  for (std::string_view gone : {"│", "→", " ", "\n"}) out = base::ReplaceAll(out, gone, "");
  return out;
}

// The screen row that holds the input's arrow.
std::string InputRow(const std::string& screen) {
  for (const auto& line : ScreenLines(screen)) {
    if (line.find("│ → ") != std::string::npos) return line;
  }
  return "";
}

TEST_F(ChatHistory, RecallsEarlierChatsPromptsAndKeepsNoKey) {
  constexpr const char* kKey = "sk-history0123456789abcdef";
  model.Push(Reply::SSE({ContentEvent("好的，热拿铁一杯。", "assistant")}));
  {
    auto pane = OpenChat();
    pane->Type("帮我点一杯热拿铁");
    pane->Keys({"Enter"});
    ASSERT_TRUE(pane->WaitFor("好的，热拿铁一杯。")) << pane->last();
    pane->Type(std::string("/models add extra --base-url http://127.0.0.1:1/v1 --model m --api-key ") + kKey);
    pane->Keys({"Enter"});
    ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();
    pane->Keys({"C-c"});
    ASSERT_TRUE(pane->WaitFor("Ctrl+C again to exit.")) << pane->last();
    std::this_thread::sleep_for(Ms(300));
    pane->Keys({"C-c"});
    EXPECT_EQ(pane->WaitExit(), 0) << pane->Capture();
  }
  const std::string file = home.dir.Sub(".zumira/prompt_history.jsonl");
  EXPECT_EQ(testing::FileMode(file), 0600);
  const std::string stored = testing::ReadFileOrEmpty(file);
  EXPECT_THAT(stored, HasSubstr("帮我点一杯热拿铁"));
  EXPECT_THAT(stored, Not(HasSubstr(kKey)));
  EXPECT_THAT(stored, Not(HasSubstr("--api-key")));

  auto pane = OpenChat();
  pane->Keys({"Up"});
  ASSERT_TRUE(pane->WaitFor("→ 帮我点一杯热拿铁")) << pane->last();
  // Down gives back the (empty) line being written.
  pane->Keys({"Down"});
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();

  // Ctrl+R finds it by a part; Esc gives back the line, Enter takes the one found.
  pane->Type("草稿");
  pane->Keys({"C-r"});
  pane->Type("拿铁");
  ASSERT_TRUE(pane->WaitFor("历史搜索「拿铁」：帮我点一杯热拿铁")) << pane->last();
  pane->Type("冰");
  ASSERT_TRUE(pane->WaitFor("历史搜索「拿铁冰」（无匹配）：")) << pane->last();
  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitFor("→ 草稿")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("历史搜索")));
  pane->Keys({"C-u", "C-r"});
  pane->Type("热");
  ASSERT_TRUE(pane->WaitFor("历史搜索「热」：帮我点一杯热拿铁")) << pane->last();
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitGone("历史搜索")) << pane->last();
  EXPECT_THAT(InputRow(pane->last()), HasSubstr("→ 帮我点一杯热拿铁")) << pane->last();
}

TEST_F(ChatHistory, ALongPromptWrapsInAGrowingInput) {
  std::string prompt;
  for (int i = 1; i <= 40; ++i) {
    char unit[32];
    std::snprintf(unit, sizeof unit, "第%02d杯,", i);
    prompt += unit;  // five characters, seven cells
  }
  auto pane = OpenChat(80, 30);
  pane->Type(prompt);
  ASSERT_TRUE(pane->WaitFor("第40杯,")) << pane->last();
  const std::string screen = pane->last();
  EXPECT_THAT(Squeezed(screen), HasSubstr(prompt)) << screen;
  // The box grew: its sides stand in one column on every row.
  int boxRows = 0;
  for (const auto& line : ScreenLines(screen)) {
    EXPECT_LE(term::StringWidth(line), 80) << line;
    if (line.starts_with("│")) {
      ++boxRows;
      EXPECT_TRUE(line.ends_with("│")) << line;
      EXPECT_EQ(term::StringWidth(line), 80) << line;
    }
  }
  EXPECT_EQ(boxRows, 4) << screen;

  // Alt+Enter starts a new line in the input; nothing is sent.
  pane->Keys({"M-Enter"});
  pane->Type("第二行");
  ASSERT_TRUE(pane->WaitFor("第二行")) << pane->last();
  for (const auto& line : ScreenLines(pane->last())) {
    if (line.find("第二行") != std::string::npos) {
      EXPECT_THAT(line, Not(HasSubstr("杯"))) << pane->last();
    }
  }
  EXPECT_THAT(Squeezed(pane->last()), HasSubstr(prompt)) << pane->last();
  EXPECT_EQ(model.Requests().size(), 0u);
}

}  // namespace
}  // namespace zumira::chat
