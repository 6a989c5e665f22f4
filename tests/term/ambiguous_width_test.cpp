// The terminal probe for ambiguous character widths, against a pseudo-terminal whose far side is
// the test's terminal emulator: it answers the cursor position request as a wide or a narrow
// terminal would, or not at all.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "term/ambiguous_width.h"
#include "vt_screen.h"

namespace zumira::term {
namespace {

using namespace std::chrono_literals;

TEST(AmbiguousProbe, ReadsTheAnswerThenLeavesScreenModeAndInputAsTheyWere) {
  struct Case {
    const char* name;
    bool wide;
    bool answers;
    std::optional<int> want;
  } cases[] = {
      {"a wide terminal", true, true, 2},
      {"a narrow terminal", false, true, 1},
      {"a terminal that does not answer", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    winsize ws{24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    testing::VtScreen vt(80, 24);
    vt.SetWidths(WidthOptions{c.wide});
    vt.AnswerCursorRequests(c.answers);
    std::atomic<bool> stop{false};
    std::thread terminal([&] {
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
          char buf[256];
          ssize_t n = ::read(master, buf, sizeof buf);
          if (n > 0) vt.Feed(std::string_view(buf, static_cast<size_t>(n)));
        }
        std::string reply = vt.TakeReplies();
        if (!reply.empty()) (void)::write(master, reply.data(), reply.size());
      }
    });
    auto t0 = std::chrono::steady_clock::now();
    std::optional<int> got = ProbeAmbiguousCells(slave, slave, 150ms);
    auto took = std::chrono::steady_clock::now() - t0;
    std::this_thread::sleep_for(50ms);  // let the terminal take the erasing bytes
    stop = true;
    terminal.join();

    EXPECT_EQ(got, c.want);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(vt.cursor_requests(), 1);
    EXPECT_EQ(vt.Text(), std::string(24, '\n')) << "what the probe wrote is erased";
    EXPECT_EQ(vt.cursor_x(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    termios raw = after;
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);  // so that bytes without a line end show too
    pollfd p{slave, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 50), 0) << "the answer is not left for the program to read";
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace zumira::term
