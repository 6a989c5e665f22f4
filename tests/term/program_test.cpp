// The program loop over pipes: commands, batches, timers, posted messages, the filter, input
// decoding, the frame rate, restoring the terminal on errors, and no wake-ups while idle.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "term/key.h"
#include "term/program.h"

namespace zumira::term {
namespace {

using namespace std::chrono_literals;

struct Note {
  std::string text;
};

// Pipes for the program's input and output; the output is collected on a thread.
class Pipes {
 public:
  Pipes() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    in_r_ = in[0];
    in_w_ = in[1];
    out_r_ = out[0];
    out_w_ = out[1];
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = read(out_r_, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Pipes() {
    if (out_w_ >= 0) close(out_w_);
    if (reader_.joinable()) reader_.join();
    close(out_r_);
    close(in_r_);
    close(in_w_);
  }
  ProgramOptions Options() const {
    ProgramOptions o;
    o.input_fd = in_r_;
    o.output_fd = out_w_;
    o.handle_signals = false;
    return o;
  }
  void Type(std::string_view s) { (void)!write(in_w_, s.data(), s.size()); }
  std::string Output() {
    close(out_w_);
    out_w_ = -1;
    reader_.join();
    std::lock_guard<std::mutex> lock(mu_);
    return output_;
  }

 private:
  int in_r_, in_w_, out_r_, out_w_;
  std::thread reader_;
  std::mutex mu_;
  std::string output_;
};

// Records what reaches Update; the test decides the answers.
class Recorder : public Model {
 public:
  std::function<Cmd()> init = [] { return Cmd{}; };
  std::function<Cmd(const Msg&)> on = [](const Msg&) { return Cmd{}; };
  std::vector<std::string> seen;
  std::string view = "idle";

  Cmd Init() override { return init(); }
  Cmd Update(const Msg& m) override {
    if (const auto* n = m.As<Note>()) seen.push_back(n->text);
    if (const auto* k = m.As<KeyMsg>()) seen.push_back("key " + k->String());
    return on(m);
  }
  Frame View() override { return view; }
};

Cmd Say(std::string text) {
  return [text] { return Msg(Note{text}); };
}

TEST(LoopProgram, CommandsBatchesTimersPostsAndFilter) {
  Pipes pipes;
  Recorder m;
  ProgramOptions o = pipes.Options();
  // The filter drops "drop", renames "rename", and lets the rest through.
  o.filter = [](Model&, Msg msg) -> Msg {
    if (const auto* n = msg.As<Note>()) {
      if (n->text == "drop") return {};
      if (n->text == "rename") return Note{"renamed"};
    }
    return msg;
  };
  Program p(m, o);

  // Two commands of one batch run at the same time: each waits for the other to start.
  auto started = std::make_shared<std::atomic<int>>(0);
  auto together = [started](std::string name) -> Cmd {
    return [started, name] {
      started->fetch_add(1);
      auto until = std::chrono::steady_clock::now() + 5s;
      while (started->load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      return Msg(Note{started->load() == 2 ? name : name + " alone"});
    };
  };
  m.init = [&] {
    return Batch({together("a"), together("b"), Cmd{}, Tick(20ms, [](auto) { return Msg(Note{"tick"}); })});
  };
  std::thread poster([&] {
    p.Post(Note{"drop"});
    p.Post(Note{"rename"});
    p.Post(Note{"posted"});
    pipes.Type("x\x1b[A你");
  });
  m.on = [&](const Msg&) -> Cmd {
    std::set<std::string> got(m.seen.begin(), m.seen.end());
    for (const char* want : {"a", "b", "tick", "renamed", "posted", "key 你"}) {
      if (!got.count(want)) return {};
    }
    m.view = "done";
    return Quit();
  };
  auto st = p.Run();
  poster.join();
  ASSERT_TRUE(st) << st.error().message();
  std::set<std::string> got(m.seen.begin(), m.seen.end());
  EXPECT_FALSE(got.count("drop"));
  EXPECT_FALSE(got.count("rename"));
  EXPECT_FALSE(got.count("a alone"));
  EXPECT_TRUE(got.count("key x"));
  EXPECT_TRUE(got.count("key up"));
  std::string out = pipes.Output();
  // The last view is drawn before the loop ends, then the cursor comes back.
  EXPECT_NE(out.find("done"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[?2004l\x1b[0m\x1b[?25h")) << testing::PrintToString(out.substr(out.size() - 40));
}

TEST(LoopProgram, TerminalIsRestoredWhenACommandOrUpdateThrows) {
  for (bool in_update : {false, true}) {
    Pipes pipes;
    Recorder m;
    if (in_update) {
      m.init = [] { return Say("go"); };
      m.on = [](const Msg&) -> Cmd { throw std::runtime_error("update broke"); };
    } else {
      m.init = [] { return Cmd([]() -> Msg { throw std::runtime_error("boom"); }); };
    }
    ProgramOptions o = pipes.Options();
    o.alt_screen = true;
    o.mouse = MouseMode::kCellMotion;
    Program p(m, o);
    auto st = p.Run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), in_update ? "update broke" : "command failed: boom");
    std::string out = pipes.Output();
    EXPECT_TRUE(out.starts_with("\x1b[?1049h\x1b[?25l\x1b[?1002h\x1b[?1006h\x1b[?2004h"));
    EXPECT_TRUE(out.ends_with("\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l"));
  }
}

// A frame asks for the mouse reports it needs; the loop switches only when that changes, and turns
// off what is on when it ends. Alternate scrolling is on for the whole run.
class MouseModel : public Model {
 public:
  std::vector<std::optional<MouseMode>> modes;
  size_t at = 0;
  Cmd Init() override { return Say("0"); }
  Cmd Update(const Msg& m) override {
    if (m.Is<Note>() && ++at < modes.size()) return Say("next");
    if (m.Is<Note>()) return Quit();
    return {};
  }
  Frame View() override {
    Frame f("frame " + std::to_string(at));
    f.mouse = modes[std::min(at, modes.size() - 1)];
    return f;
  }
};

TEST(LoopProgram, FramesSwitchTheMouseReports) {
  Pipes pipes;
  MouseModel m;
  m.modes = {MouseMode::kClicks, MouseMode::kClicks, std::nullopt, MouseMode::kOff, MouseMode::kClicks};
  ProgramOptions o = pipes.Options();
  o.alt_screen = true;
  o.alt_scroll = true;
  o.max_fps = 1000;
  Program p(m, o);
  ASSERT_TRUE(p.Run());
  std::string out = pipes.Output();
  EXPECT_TRUE(out.starts_with("\x1b[?1049h\x1b[?25l\x1b[?1007h\x1b[?2004h"))
      << testing::PrintToString(out.substr(0, 40));
  auto count = [&](std::string_view what) {
    size_t n = 0;
    for (size_t i = out.find(what); i != std::string::npos; i = out.find(what, i + 1)) ++n;
    return n;
  };
  // Frames may be skipped at the frame rate, so only what cannot differ is counted: clicks were
  // asked for, never motion, and the last state was undone at the end.
  EXPECT_GE(count("\x1b[?1000h\x1b[?1006h"), 1u);
  EXPECT_LE(count("\x1b[?1000h\x1b[?1006h"), 2u);
  EXPECT_EQ(count("\x1b[?1002h"), 0u);
  EXPECT_EQ(count("\x1b[?1003h"), 0u);
  EXPECT_TRUE(
      out.ends_with("\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1007l\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l"))
      << testing::PrintToString(out.substr(out.size() - 60));
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

TEST(LoopProgram, NoWakeUpsWhileIdle) {
  Pipes pipes;
  Recorder m;
  Program p(m, pipes.Options());
  double cpu_before = CpuSeconds();
  std::thread stopper([&] {
    std::this_thread::sleep_for(1s);
    p.Quit();
  });
  auto start = std::chrono::steady_clock::now();
  auto st = p.Run();
  auto elapsed = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_TRUE(st);
  EXPECT_GE(elapsed, 1s);
  // One wake-up for the quit message; nothing while nothing happened.
  EXPECT_LE(p.stats().wakeups, 2u);
  EXPECT_EQ(p.stats().frames, 1u);
  EXPECT_LT(CpuSeconds() - cpu_before, 0.05);
}

TEST(LoopProgram, DrawsAtMostSixtyFramesASecondAndTheLastStateAlways) {
  Pipes pipes;
  Recorder m;
  int count = 0;
  m.on = [&](const Msg& msg) -> Cmd {
    if (msg.Is<Note>()) m.view = "count " + std::to_string(++count);
    return count == 2000 ? Quit() : Cmd{};
  };
  Program p(m, pipes.Options());
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) {
      p.Post(Note{"n"});
      if (i % 100 == 0) std::this_thread::sleep_for(10ms);
    }
  });
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.Run());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  poster.join();
  EXPECT_LE(p.stats().frames, static_cast<unsigned long>(seconds * 60) + 3);
  std::string out = pipes.Output();
  EXPECT_NE(out.find("count 2000"), std::string::npos);
}

TEST(LoopProgram, PendingTimersAndLatePostsDoNotHoldTheEnd) {
  Pipes pipes;
  Recorder m;
  m.init = [] { return Batch({Tick(1h, [](auto) { return Msg(Note{"never"}); }), Quit()}); };
  auto p = std::make_unique<Program>(m, pipes.Options());
  auto poster = p->Poster();
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p->Run());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  p->Post(Note{"late"});  // dropped, not queued forever
  p.reset();
  poster(Note{"after the program"});  // still safe
  EXPECT_TRUE(m.seen.empty());
}

}  // namespace
}  // namespace zumira::term
