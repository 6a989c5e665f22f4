// Names that come from outside (the working directory, a profile) reach the screen without their
// control sequences: the pane's title and contents stay the program's own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "chat/chat_session.h"

namespace zumira::chat {
namespace {

class OutsideText : public ChatSuite {};

TEST_F(OutsideText, AWorkingDirectoryNamedWithEscapesLeavesThePaneTitleAlone) {
  // "~/proj-" followed by OSC 0 (set the title) and an erase of the screen.
  const std::string name = "proj-\x1b]0;PWNED\x07\x1b[2J-x";
  const std::string dir = home.dir.Sub(name);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  PaneOptions opts;
  opts.width = 100;
  opts.height = 30;
  opts.env = Env();
  opts.cwd = dir;
  Tmux pane({ZUMIRA_BINARY}, opts);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const std::string title_before = pane.Format("#{pane_title}");
  ASSERT_TRUE(pane.WaitFor("输入你的要求完成咖啡点单")) << pane.last();
  // The footer shows the directory, its escapes gone.
  ASSERT_TRUE(pane.WaitFor("~/proj-")) << pane.last();
  EXPECT_EQ(pane.Capture(true).find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(pane.Format("#{pane_title}").find("PWNED"), std::string::npos) << title_before;
}

}  // namespace
}  // namespace zumira::chat
