// A small program on the layer, run in a pseudo-terminal: keys, mouse reports, a paste, a resize
// and signals go in; the screen is read back through the test's terminal emulator; afterwards
// the terminal must be as it was (mode, cursor, alternate screen, mouse, paste).
//
// The program runs in a child process that executes this test binary again, selecting only the
// disabled test LoopPtyDemo.DISABLED_Child, which runs the demo on file descriptor 3.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "term/key.h"
#include "term/program.h"
#include "term/terminal.h"
#include "term/textinput.h"
#include "term/viewport.h"
#include "vt_screen.h"

namespace zumira::term {
namespace {

using namespace std::chrono_literals;
using testing::VtScreen;

constexpr const char* kDemoEnv = "ZUMIRA_TERM_PTY_DEMO";
constexpr int kDemoFd = 3;

// --- the demo program (runs in the child) ---

struct DemoInterruptMsg {};

class Demo : public Model {
 public:
  Cmd Init() override {
    in_.prompt = "> ";
    in_.cursor_mode = CursorMode::kStatic;
    return in_.Focus();
  }

  Cmd Update(const Msg& m) override {
    if (const auto* s = m.As<WindowSizeMsg>()) {
      w_ = s->width;
      h_ = s->height;
      in_.width = w_ - 3;
      vp_.SetWidth(w_);
      vp_.SetHeight(h_ - 6);
      return {};
    }
    if (m.Is<DemoInterruptMsg>()) {
      ++interrupts_;
      return {};
    }
    if (const auto* mouse = m.As<MouseMsg>()) {
      last_mouse_ = mouse->String() + "@" + std::to_string(mouse->x) + "," + std::to_string(mouse->y);
      return vp_.Update(m);
    }
    if (const auto* k = m.As<KeyMsg>()) {
      last_key_ = k->paste ? "paste" : k->String();
      if (last_key_ == "ctrl+c") return Quit();
      if (last_key_ == "ctrl+t") return []() -> Msg { throw std::runtime_error("boom"); };
      if (last_key_ == "enter") {
        log_ += (log_.empty() ? "" : "\n") + in_.Value();
        vp_.SetContent(log_);
        vp_.GotoBottom();
        in_.Reset();
        return {};
      }
    }
    return in_.Update(m);
  }

  Frame View() override {
    std::string v = "size " + std::to_string(w_) + "x" + std::to_string(h_) + "\n";
    v += "key: " + last_key_ + "\n";
    v += "mouse: " + last_mouse_ + "\n";
    v += "interrupts: " + std::to_string(interrupts_) + "\n";
    v += in_.View() + "\n";
    v += vp_.View() + "\n";
    v += "footer";
    return v;
  }

 private:
  TextInput in_;
  Viewport vp_;
  int w_ = 0, h_ = 0, interrupts_ = 0;
  std::string last_key_, last_mouse_, log_;
};

TEST(LoopPtyDemo, DISABLED_Child) {
  if (!getenv(kDemoEnv)) GTEST_SKIP() << "runs only as the child of the pseudo-terminal tests";
  alarm(30);  // never outlive a stuck test
  Demo demo;
  ProgramOptions o;
  o.input_fd = kDemoFd;
  o.output_fd = kDemoFd;
  o.alt_screen = true;
  o.mouse = MouseMode::kCellMotion;
  o.filter = [](Model&, Msg m) -> Msg {
    if (m.Is<InterruptMsg>()) return DemoInterruptMsg{};
    return m;
  };
  Program p(demo, o);
  auto st = p.Run();
  std::string end = "demo ended: " + (st ? std::string("ok") : st.error().message()) + "\r\n";
  (void)WriteAll(kDemoFd, end);
  std::_Exit(st ? 0 : 3);
}

// --- the test side ---

class PtySession {
 public:
  PtySession() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &original_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      close(master_);
      dup2(slave_, kDemoFd);
      if (slave_ != kDemoFd) close(slave_);
      ioctl(kDemoFd, TIOCSCTTY, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv(kDemoEnv, "1", 1);
      const char* argv[] = {"test_term", "--gtest_filter=LoopPtyDemo.DISABLED_Child", "--gtest_also_run_disabled_tests",
                            nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(argv));
      _exit(127);
    }
  }

  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  void Send(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // Reads the child's output into the emulator until `done` holds or time runs out.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (done(vt)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[8192];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) vt.Feed(std::string_view(buf, static_cast<size_t>(n)));
      }
    }
  }
  bool WaitForLine(int row, const std::string& text) {
    return WaitFor([&](const VtScreen& s) { return s.Line(row) == text; });
  }
  bool ScreenHas(const std::string& text) {
    return WaitFor([&](const VtScreen& s) { return s.Text().find(text) != std::string::npos; });
  }

  // Waits for the child to end; its exit status, or -1.
  int Wait() {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        WaitFor([](const VtScreen&) { return false; }, 100ms);  // the last bytes
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      WaitFor([](const VtScreen&) { return false; }, 20ms);
    }
    return -1;
  }

  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    vt.Resize(cols, rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  void Signal(int sig) { kill(pid_, sig); }

  // The terminal is as it was before the program ran.
  void ExpectRestored() {
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, original_.c_lflag);
    EXPECT_EQ(now.c_iflag, original_.c_iflag);
    EXPECT_EQ(now.c_oflag, original_.c_oflag);
    EXPECT_EQ(now.c_cflag, original_.c_cflag);
    EXPECT_FALSE(vt.alt_screen());
    EXPECT_TRUE(vt.cursor_visible());
    for (int mode : {1000, 1002, 1003, 1006, 2004}) EXPECT_FALSE(vt.Mode(mode)) << "mode " << mode;
  }

  VtScreen vt{80, 24};

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios original_{};
};

TEST(LoopPty, KeysMouseResizeAndInterruptThenRestored) {
  PtySession s;
  ASSERT_TRUE(s.WaitForLine(0, "size 80x24")) << s.vt.Text();
  // While running: alternate screen, mouse in cell-motion mode with SGR reports, bracketed paste,
  // and the terminal in raw mode.
  EXPECT_TRUE(s.vt.alt_screen());
  EXPECT_TRUE(s.vt.Mode(1002));
  EXPECT_TRUE(s.vt.Mode(1006));
  EXPECT_TRUE(s.vt.Mode(2004));
  EXPECT_TRUE(s.WaitForLine(23, "footer")) << s.vt.Text();

  s.Send("hello 你好");
  ASSERT_TRUE(s.WaitForLine(4, "> hello 你好")) << s.vt.Text();
  // The terminal's own cursor rests at the caret, after the text.
  EXPECT_TRUE(s.vt.cursor_visible());
  EXPECT_EQ(s.vt.cursor_y(), 4);
  EXPECT_EQ(s.vt.cursor_x(), 12);

  s.Send("\x1b[A");
  EXPECT_TRUE(s.WaitForLine(1, "key: up")) << s.vt.Text();
  s.Send("\x1b");  // a lone ESC: known as such only after the short wait
  EXPECT_TRUE(s.WaitForLine(1, "key: esc")) << s.vt.Text();
  s.Send("\x7f\x7f");
  EXPECT_TRUE(s.WaitForLine(4, "> hello")) << s.vt.Text();

  s.Send("\x1b[<0;10;5M");
  EXPECT_TRUE(s.WaitForLine(2, "mouse: left press@9,4")) << s.vt.Text();
  s.Send("\x1b[<32;11;5M");
  EXPECT_TRUE(s.WaitForLine(2, "mouse: left motion@10,4")) << s.vt.Text();
  // A report split across two writes.
  s.Send("\x1b[<65;3");
  std::this_thread::sleep_for(10ms);
  s.Send(";4M");
  EXPECT_TRUE(s.WaitForLine(2, "mouse: wheel down@2,3")) << s.vt.Text();

  s.Send("\x1b[200~粘贴\r\n内容\x1b[201~");
  EXPECT_TRUE(s.WaitForLine(4, "> hello 粘贴 内容")) << s.vt.Text();
  s.Send("\r");
  EXPECT_TRUE(s.WaitForLine(5, "hello 粘贴 内容")) << s.vt.Text();
  EXPECT_TRUE(s.WaitForLine(4, ">")) << s.vt.Text();

  s.Resize(100, 30);
  EXPECT_TRUE(s.WaitForLine(0, "size 100x30")) << s.vt.Text();
  EXPECT_TRUE(s.WaitForLine(29, "footer")) << s.vt.Text();
  s.Resize(40, 10);
  EXPECT_TRUE(s.WaitForLine(0, "size 40x10")) << s.vt.Text();
  EXPECT_TRUE(s.WaitForLine(9, "footer")) << s.vt.Text();

  // SIGINT arrives as a message (the filter turns it into the demo's own); the program goes on.
  s.Signal(SIGINT);
  EXPECT_TRUE(s.WaitForLine(3, "interrupts: 1")) << s.vt.Text();
  s.Signal(SIGINT);
  EXPECT_TRUE(s.WaitForLine(3, "interrupts: 2")) << s.vt.Text();

  EXPECT_EQ(s.vt.wraps(), 0);
  EXPECT_EQ(s.vt.scrolls(), 0);

  // Ctrl+C from the keyboard is a key (raw mode); the demo quits on it.
  s.Send("\x03");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(s.ScreenHas("demo ended: ok")) << s.vt.Text();
  s.ExpectRestored();
}

TEST(LoopPty, RestoredOnSigtermSighupAndAThrowingCommand) {
  struct Case {
    const char* name;
    std::function<void(PtySession&)> end;
    const char* message;
  };
  const Case cases[] = {
      {"SIGTERM", [](PtySession& s) { s.Signal(SIGTERM); }, "demo ended: terminated by SIGTERM"},
      {"SIGHUP", [](PtySession& s) { s.Signal(SIGHUP); }, "demo ended: terminal hung up (SIGHUP)"},
      {"command throws", [](PtySession& s) { s.Send("\x14"); }, "demo ended: command failed: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    ASSERT_TRUE(s.WaitForLine(0, "size 80x24")) << s.vt.Text();
    c.end(s);
    EXPECT_EQ(s.Wait(), 3);
    EXPECT_TRUE(s.ScreenHas(c.message)) << s.vt.Text();
    s.ExpectRestored();
  }
}

}  // namespace
}  // namespace zumira::term
