// A reply written in Markdown in the full-screen chat: drawn bold, markers gone (the built binary
// in tmux).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "chat/chat_session.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the escape sequences just before `word` on a captured line turn bold on.
bool DrawnBold(const std::string& screen, std::string_view word) {
  size_t at = screen.find(word);
  if (at == std::string::npos) return false;
  size_t begin = at;
  while (begin > 0 && screen[begin - 1] == 'm') {
    size_t esc = screen.rfind("\x1b[", begin - 1);
    if (esc == std::string::npos) break;
    for (const auto& param : base::Split(screen.substr(esc + 2, begin - 1 - esc - 2), ";")) {
      if (param == "1") return true;
    }
    begin = esc;
  }
  return false;
}

using ChatMarkdown = ChatSuite;

TEST_F(ChatMarkdown, BoldAndHeadingsLoseTheirMarkers) {
  model.Push(Reply::SSE({ContentEvent("## 标题\n这是**粗体**文字，snake_case 不变。", "assistant")}));
  auto pane = OpenChat(100, 30);
  pane->Type("你好");
  pane->Keys({"Enter"});

  ASSERT_TRUE(pane->WaitFor("粗体")) << pane->last();
  std::string s = pane->Capture();
  EXPECT_THAT(s, HasSubstr("这是粗体文字，snake_case 不变。"));
  EXPECT_THAT(s, Not(HasSubstr("**")));
  EXPECT_THAT(s, Not(HasSubstr("## 标题")));
  ASSERT_GE(RowOf(s, "标题"), 0) << s;
  std::string styled = pane->Capture(true);
  EXPECT_TRUE(DrawnBold(styled, "粗体")) << styled;
  EXPECT_TRUE(DrawnBold(styled, "标题")) << styled;
  EXPECT_FALSE(DrawnBold(styled, "文字")) << styled;
}

}  // namespace
}  // namespace zumira::chat
