// Tables in a reply drawn in a terminal line up with what that terminal draws: the binary runs in
// a pseudo-terminal whose far side answers the cursor position request as a wide or a narrow
// terminal, and in a tmux pane; without a terminal ambiguous characters keep two cells.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/strings.h"
#include "e2e.h"
#include "pty_run.h"
#include "term/vt_screen.h"

namespace zumira::e2e {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using namespace std::chrono_literals;

// A Markdown table with ambiguous characters (· — … × °) in its cells.
const std::string kReply =
    "今日推荐：\n| 饮品 | 温度 | 备注 |\n|---|---|---|\n| 拿铁·燕麦 | 65° | — |\n| 美式 | — | 少冰…加浓×2 |\n";

const std::string kBoxChars[] = {"╭", "╮", "╰", "╯", "├", "┤", "┬", "┴", "┼", "│"};

bool IsBox(const std::string& cell) {
  for (const auto& b : kBoxChars) {
    if (cell == b) return true;
  }
  return false;
}

// Columns of the box-drawing characters of each table line on the screen; a table that lines up
// has the same set on every line.
std::vector<std::set<int>> TableColumns(const term::testing::VtScreen& vt) {
  std::vector<std::set<int>> out;
  for (int y = 0; y < vt.rows(); ++y) {
    std::set<int> cols;
    const auto& row = vt.Row(y);
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
      if (IsBox(row[x])) cols.insert(x);
    }
    if (!cols.empty()) out.push_back(cols);
  }
  return out;
}

// Runs the binary with args in a pseudo-terminal of 100x30 driven by vt; returns the exit code.
int RunInPty(const Home& home, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             term::testing::VtScreen& vt) {
  return DrivePty(home, args, env, 100, 30, [&](std::string_view bytes) {
    vt.Feed(bytes);
    return vt.TakeReplies();
  });
}

// Every run talks to the order sandbox (the order service is always configured), logged in.
class AmbiguousWidth : public SandboxChat {
 protected:
  void PushReply() { fake.Push(Reply::SSE({ContentEvent(kReply, "assistant")})); }
};

TEST_F(AmbiguousWidth, TablesLineUpWithWhatTheTerminalDraws) {
  struct Case {
    const char* name;
    bool draws_wide;
    bool answers;
    std::map<std::string, std::string> env;
    int requests;  // cursor position requests the run writes
  } cases[] = {
      {"a narrow terminal", false, true, {}, 1},
      {"a wide terminal", true, true, {}, 1},
      {"no answer counts as narrow", false, false, {}, 1},
      {"ZUMIRA_AMBIGUOUS_WIDTH=wide without asking", true, false, {{"ZUMIRA_AMBIGUOUS_WIDTH", "wide"}}, 0},
      {"ZUMIRA_AMBIGUOUS_WIDTH=narrow without asking", false, true, {{"ZUMIRA_AMBIGUOUS_WIDTH", "narrow"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PushReply();
    term::testing::VtScreen vt(100, 30);
    vt.SetWidths(term::WidthOptions{c.draws_wide});
    vt.AnswerCursorRequests(c.answers);
    EXPECT_EQ(RunInPty(home, {"-p", "推荐一下"}, c.env, vt), 0) << vt.Text();
    EXPECT_EQ(vt.cursor_requests(), c.requests);
    EXPECT_EQ(vt.Line(2), "模型推理中…") << vt.Text();
    EXPECT_EQ(vt.Line(3), "今日推荐：") << "nothing of the probe is left on the screen:\n" << vt.Text();
    auto cols = TableColumns(vt);
    ASSERT_EQ(cols.size(), 6u) << vt.Text();
    for (const auto& line : cols) EXPECT_EQ(line, cols.front()) << vt.Text();
  }
}

TEST_F(AmbiguousWidth, WithoutATerminalTheyCountTwo) {
  PushReply();
  auto r = home.Run({"-p", "推荐一下"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "今日推荐：\n"
            "╭────────────┬──────┬───────────────╮\n"
            "│ 饮品       │ 温度 │ 备注          │\n"
            "├────────────┼──────┼───────────────┤\n"
            "│ 拿铁·燕麦 │ 65° │ -             │\n"
            "│ 美式       │ -    │ 少冰…加浓×2 │\n"
            "╰────────────┴──────┴───────────────╯\n");
}

// tmux draws ambiguous characters in one cell and answers the probe accordingly.
TEST_F(AmbiguousWidth, ATableInATmuxPaneLinesUp) {
  std::string sock = "zumira-i13-" + std::to_string(::getpid());
  std::string script = home.dir.Sub("run.sh");
  testing::WriteFileOrDie(script, "#!/bin/sh\nenv -i PATH=/usr/bin:/bin TERM=screen HOME='" + home.dir.path() +
                                      "' E2E_API_KEY='" + kApiKey + "' ZUMIRA_ORDER_MCP_URL='" +
                                      home.base_env["ZUMIRA_ORDER_MCP_URL"] + "' ZUMIRA_MCP_ORDER_TOKEN='" +
                                      home.base_env["ZUMIRA_MCP_ORDER_TOKEN"] + "' '" + ZUMIRA_BINARY +
                                      "' -p 推荐一下\necho __END__\nsleep 60\n");
  ::chmod(script.c_str(), 0755);
  PushReply();
  testing::RunOptions opts;
  opts.home = home.dir.path();
  auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", "-L", sock, "-f", "/dev/null"});
    return testing::Run("/usr/bin/tmux", args, opts);
  };
  auto started = tmux({"new-session", "-d", "-x", "100", "-y", "30", script});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  std::string pane;
  for (int i = 0; i < 300 && pane.find("__END__") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    pane = tmux({"capture-pane", "-p"}).out;
  }
  tmux({"kill-server"});
  ASSERT_NE(pane.find("__END__"), std::string::npos) << pane;
  std::vector<std::string> table;
  for (const auto& line : base::Split(pane, "\n")) {
    if (line.find("│") != std::string::npos || line.find("─") != std::string::npos) table.push_back(line);
  }
  ASSERT_EQ(table.size(), 6u) << pane;
  EXPECT_EQ(table, (std::vector<std::string>{
                       "╭───────────┬──────┬─────────────╮",
                       "│ 饮品      │ 温度 │ 备注        │",
                       "├───────────┼──────┼─────────────┤",
                       "│ 拿铁·燕麦 │ 65°  │ -           │",
                       "│ 美式      │ -    │ 少冰…加浓×2 │",
                       "╰───────────┴──────┴─────────────╯",
                   }))
      << pane;
}

}  // namespace
}  // namespace zumira::e2e
