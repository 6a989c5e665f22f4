// The one-shot run's slash helpers: which commands need the login first, and how a background
// command's message becomes printed text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "oneshot/prompt.h"
#include "oneshot/prompt_slash.h"
#include "render/render.h"
#include "session/chat_model.h"

namespace zumira::oneshot {
namespace {

using session::chatModel;
using session::doneMsg;
using session::newChat;

// Blanks around the text and letter case are ignored, and the first word decides as a whole:
// "/logout now" is exempt, "/loginx" is not. Text without a leading slash is no command and needs
// no login, but a lone "/" does.
TEST(PromptSlashNeedsAuth, EveryWordButLoginAndLogout) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"/store 39.9 116.4", true},
      {"/menu 1", true},
      {"/login", false},
      {"  /LOGIN  ", false},
      {"/logout now", false},
      {"login", false},
      {"//login", true},
      {"/loginx", true},
      {"", false},
      {"   ", false},
      {"/", true},
      {"/models list", true},
  };
  for (const auto& c : cases) EXPECT_EQ(promptSlashNeedsAuth(c.text), c.want) << '"' << c.text << '"';
}

class RunDoneCmd : public ::testing::Test {
 protected:
  base::Result<std::string> Run(term::Cmd cmd) { return oneshot::runDoneCmd(cmd); }
  // The lambda captures d by copy because the command runs after this function has returned; a
  // reference would dangle.
  static term::Cmd Deliver(doneMsg d) {
    return [d] { return term::Msg(d); };
  }
  // newChat receives the address of cfg, so cfg is declared before m and thus built first and
  // destroyed last.
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
};

TEST_F(RunDoneCmd, NothingToPrint) {
  // An empty command and a message of another type both give an empty string, not an error.
  auto none = Run(term::Cmd());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
  auto other = Run([] { return term::Msg(std::string("not a done message")); });
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, "");
}

TEST_F(RunDoneCmd, ErrorComesBack) {
  doneMsg d;
  // Text delivered beside an error must not be printed; the result holds the error alone.
  d.text = "ignored";
  d.err = base::Error("查询失败");
  auto r = Run(Deliver(d));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "查询失败");
}

TEST_F(RunDoneCmd, TextAndAssistantReply) {
  const std::string table = "| 门店 | 距离 |\n|---|---|\n| 国贸店 | 120m |";
  // A reply with content or non-blank reasoning takes the place of the text; with both blank, the
  // text is printed. Reasoning is trimmed and followed by an empty line, which stays even when no
  // content comes after it.
  struct Case {
    std::string text;
    model::Msg assistant;
    std::string want;
  } cases[] = {
      // Plain text is printed as delivered.
      {"登录成功", {}, "登录成功"},
      {"", {}, ""},
      {"文本", {"assistant", "", "  \n "}, "文本"},
      // Reasoning first under its header, then the content as displayed.
      {"文本", {"assistant", "回答", "  先想想  "}, "推理 ·\n先想想\n\n回答"},
      {"", {"assistant", "", "只有推理"}, "推理 ·\n只有推理\n\n"},
      {"", {"assistant", table, ""}, formatDisplayContent(table, promptOutputWidth())},
  };
  for (const auto& c : cases) {
    doneMsg d;
    d.text = c.text;
    d.assistant = c.assistant;
    auto r = Run(Deliver(d));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.want);
  }
  // The table's expected value comes from formatDisplayContent itself, so if that returned its
  // input unchanged, the case would pass with no rendering at all.
  EXPECT_NE(formatDisplayContent(table, promptOutputWidth()), table) << "the table case must show the rendering";
}

}  // namespace
}  // namespace zumira::oneshot
