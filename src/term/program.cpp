/*
 * Runs the program loop on one thread that sleeps in poll. Terminal input, signals, due timers and
 * messages from other threads are gathered in the pending queue and handled one by one; updates
 * mark the screen dirty, and drawing is held to the frame rate. Command threads and the signal
 * handler do not touch the loop's state: they leave a message in the mailbox or a byte in its
 * pipe, which wakes the loop. Restore runs on the way out, even after a Start that failed halfway.
 */
#include "term/program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "term/input.h"
#include "term/terminal.h"

namespace zumira::term {

namespace {

using Clock = TimerClock;

// Write end of the self-pipe of the program that handles signals; the handler writes the
// signal's number there.
std::atomic<int> g_signal_fd{-1};

// Can interrupt the program at any point, so it does no more than load an atomic and call write.
// errno is put back because write may change it under the interrupted code.
void OnSignal(int sig) {
  int saved = errno;
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    char b = static_cast<char>(sig);
    (void)!write(fd, &b, 1);
  }
  errno = saved;
}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
constexpr char kPostedByte = 'm';  // signal numbers are all below it

// A command threw; the loop ends with this.
struct CommandFailedMsg {
  std::string what;
};

std::string Describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

// seq breaks ties: of two timers due at the same instant, the one started first fires first.
struct Timer {
  Clock::time_point at;
  unsigned long seq;
  std::function<Msg(Clock::time_point)> fn;
  bool operator>(const Timer& o) const { return at != o.at ? at > o.at : seq > o.seq; }
};

}  // namespace

// Held by the program, its command threads and its posters through a shared_ptr, so it can outlive
// the program. mu guards queue and closed; the pipe wakes the loop out of poll.
struct Program::Mailbox {
  std::mutex mu;
  std::deque<Msg> queue;
  bool closed = false;
  int wake_r = -1;
  int wake_w = -1;
  std::atomic<unsigned long> wakeups{0};
  std::atomic<unsigned long> frames{0};

  Mailbox() {
    int fds[2];
    // Non-blocking, so the signal handler cannot hang on a full pipe and DrainWakeups can read
    // until nothing is left.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_r = fds[0];
      wake_w = fds[1];
    }
  }
  ~Mailbox() {
    if (wake_r >= 0) close(wake_r);
    if (wake_w >= 0) close(wake_w);
  }

  void Post(Msg m) {
    std::lock_guard<std::mutex> lock(mu);
    if (closed) return;
    // Only a message put in an empty queue writes a byte. The loop empties the pipe before it
    // takes the queue, so later messages are taken along with the first.
    bool wake = queue.empty();
    queue.push_back(std::move(m));
    if (wake) {
      char b = kPostedByte;
      (void)!write(wake_w, &b, 1);
    }
  }
};

// The state of one Run, used only by the thread that runs it. The destructor restores the terminal
// if Run has not.
struct Program::Loop {
  Program& p;
  const ProgramOptions& o;
  Mailbox& mb;
  RawMode raw;
  Renderer renderer;
  InputDecoder decoder;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
  unsigned long timer_seq = 0;
  std::deque<Msg> pending;
  std::optional<base::Error> fatal;
  bool quit = false;
  bool dirty = true;
  bool input_open = true;
  bool signals_installed = false;
  bool restored = false;
  Clock::time_point last_frame{};
  MouseMode mouse = MouseMode::kOff;  // what the terminal reports now
  unsigned long writes = 0;
  struct sigaction old_actions[std::size(kHandledSignals)];

  explicit Loop(Program& prog)
      : p(prog),
        o(prog.opts_),
        mb(*prog.mailbox_),
        renderer([this](std::string_view s) { Write(s); }, Renderer::Options{prog.opts_.alt_screen, prog.opts_.width}),
        decoder(prog.opts_.esc_timeout),
        mouse(prog.opts_.mouse) {}

  ~Loop() { Restore(); }

  void Fail(base::Error e) {
    // The first error is kept, as later ones may only follow from it.
    if (!fatal) fatal = std::move(e);
  }

  void Write(std::string_view s) {
    auto st = WriteAll(o.output_fd, s);
    if (!st) Fail(st.error());
    ++writes;
  }

  base::Status InstallSignals() {
    int expected = -1;
    // Claims the process-wide slot in one atomic step, before any handler changes, so a second
    // program fails here and leaves the first one's handlers alone.
    if (!g_signal_fd.compare_exchange_strong(expected, mb.wake_w)) {
      return base::Fail("another program is handling the terminal's signals");
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
      sigaction(kHandledSignals[i], &sa, &old_actions[i]);
    }
    signals_installed = true;
    return base::Ok();
  }

  void RemoveSignals() {
    if (!signals_installed) return;
    // The old handlers come back before the slot is freed; otherwise another program could install
    // its own in between and lose them here.
    for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
      sigaction(kHandledSignals[i], &old_actions[i], nullptr);
    }
    g_signal_fd.store(-1);
    signals_installed = false;
  }

  base::Status Start() {
    if (mb.wake_r < 0) return base::Fail(std::string("program wake-up pipe: ") + strerror(errno));
    {
      std::lock_guard<std::mutex> lock(mb.mu);
      mb.closed = false;
    }
    // A step that fails leaves the earlier ones in place; Run then calls Restore to undo them.
    if (o.handle_signals) {
      if (auto st = InstallSignals(); !st) return st;
    }
    if (IsTerminal(o.input_fd)) {
      if (auto st = raw.Enter(o.input_fd); !st) return st;
    }
    if (auto st = WriteAll(o.output_fd, SetupSequence()); !st) return st;
    return base::Ok();
  }

  // Uses the current mouse mode, not the one in the options, so a mode chosen by a frame survives
  // a suspend.
  std::string SetupSequence() const {
    std::string setup;
    if (o.alt_screen) setup += seq::kAltScreenOn;
    setup += seq::kHideCursor;
    setup += MouseOn(mouse);
    if (o.alt_scroll) setup += seq::kAltScrollOn;
    if (o.bracketed_paste) setup += seq::kBracketedPasteOn;
    return setup;
  }

  std::string ResetSequence() const {
    std::string reset;
    if (mouse != MouseMode::kOff) reset += seq::kMouseOff;
    if (o.alt_scroll) reset += seq::kAltScrollOff;
    if (o.bracketed_paste) reset += seq::kBracketedPasteOff;
    reset += seq::kResetStyle;
    reset += seq::kShowCursor;
    if (o.alt_screen) reset += seq::kAltScreenOff;
    return reset;
  }

  // Job control: the terminal goes back to the shell, the process group stops as it would on the
  // terminal's own suspend key, and when the shell continues it the screen is set up and drawn
  // anew (at the size the terminal has then).
  void SuspendProcess() {
    (void)WriteAll(o.output_fd, ResetSequence());
    (void)raw.Restore();
    struct sigaction dfl {
    }, old{};
    // The default action is what stops the process, so it replaces any handler just for this
    // signal.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &old);
    kill(0, SIGTSTP);
    sigaction(SIGTSTP, &old, nullptr);
    if (IsTerminal(o.input_fd)) {
      if (auto st = raw.Enter(o.input_fd); !st) Fail(st.error());
    }
    (void)WriteAll(o.output_fd, SetupSequence());
    renderer.Repaint();
    SendWindowSize();
  }

  // Best effort: the terminal may already be gone.
  void Restore() {
    if (restored) return;
    restored = true;
    {
      std::lock_guard<std::mutex> lock(mb.mu);
      // From here on, results of commands still running are dropped instead of gathering in the
      // queue.
      mb.closed = true;
      mb.queue.clear();
    }
    if (!o.alt_screen && !fatal) renderer.Stop();
    (void)WriteAll(o.output_fd, ResetSequence());
    (void)raw.Restore();
    RemoveSignals();
  }

  void SendWindowSize() {
    auto size = WindowSize(o.output_fd);
    // Output may be redirected while input is still a terminal. If neither has a size, no message
    // is sent.
    if (!size) size = WindowSize(o.input_fd);
    if (!size) return;
    renderer.Resize(size->first, size->second);
    dirty = true;
    pending.push_back(WindowSizeMsg{size->first, size->second});
  }

  void Exec(Cmd cmd) {
    if (!cmd) return;
    // target matches the exact type only: a TickCmd called inside a lambda is not seen here and
    // sleeps on its own thread instead.
    if (auto* batch = cmd.target<BatchCmd>()) {
      for (auto& c : batch->cmds) Exec(c);
      return;
    }
    if (auto* tick = cmd.target<TickCmd>()) {
      timers.push(Timer{Clock::now() + tick->after, timer_seq++, tick->fn});
      return;
    }
    if (cmd.target<QuitCmd>()) {
      pending.push_back(QuitMsg{});
      return;
    }
    if (cmd.target<SuspendCmd>()) {
      SuspendProcess();
      return;
    }
    // The detached thread shares the mailbox and uses nothing of the loop, which may be gone when
    // the command returns.
    std::shared_ptr<Mailbox> box = p.mailbox_;
    try {
      std::thread([box, cmd = std::move(cmd)] {
        Msg m;
        try {
          m = cmd();
        } catch (...) {
          box->Post(CommandFailedMsg{Describe(std::current_exception())});
          return;
        }
        if (!m.empty()) box->Post(std::move(m));
      }).detach();
    } catch (const std::exception& e) {
      Fail(base::Error(std::string("starting a command: ") + e.what()));
    }
  }

  void Handle(Msg m) {
    // Checked before the filter, so a filter cannot drop a failure.
    if (auto* failed = m.As<CommandFailedMsg>()) {
      Fail(base::Error("command failed: " + failed->what));
      return;
    }
    if (o.filter) {
      m = o.filter(p.model_, std::move(m));
      if (m.empty()) return;
    }
    // Comes after the filter, which can therefore hold back a quit. Neither QuitMsg nor BatchMsg
    // reaches Update.
    if (m.Is<QuitMsg>()) {
      quit = true;
      return;
    }
    if (auto* batch = m.As<BatchMsg>()) {
      for (auto& c : batch->cmds) Exec(std::move(c));
      return;
    }
    Cmd next = p.model_.Update(m);
    dirty = true;
    Exec(std::move(next));
  }

  void ProcessPending() {
    // Messages added while handling others are handled in the same pass, so many updates can share
    // one frame.
    while (!pending.empty() && !quit && !fatal) {
      Msg m = std::move(pending.front());
      pending.pop_front();
      Handle(std::move(m));
    }
  }

  static std::string_view MouseOn(MouseMode m) {
    switch (m) {
      case MouseMode::kClicks: return seq::kMouseClicksOn;
      case MouseMode::kCellMotion: return seq::kMouseCellMotionOn;
      case MouseMode::kAllMotion: return seq::kMouseAllMotionOn;
      case MouseMode::kOff: break;
    }
    return "";
  }

  void SwitchMouse(MouseMode m) {
    if (m == mouse) return;
    std::string s;
    if (mouse != MouseMode::kOff) s += seq::kMouseOff;
    s += MouseOn(m);
    mouse = m;
    Write(s);
  }

  void Draw(Clock::time_point now) {
    Frame f = p.model_.View();
    if (f.mouse) SwitchMouse(*f.mouse);
    // Taken after the mouse switch, so frames counts only what the renderer itself wrote.
    unsigned long before = writes;
    renderer.Render(f);
    if (writes != before) mb.frames.fetch_add(1);
    dirty = false;
    last_frame = now;
  }

  void DrainWakeups() {
    char buf[256];
    while (true) {
      ssize_t n = read(mb.wake_r, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        switch (buf[i]) {
          case SIGWINCH: SendWindowSize(); break;
          case SIGINT: pending.push_back(InterruptMsg{}); break;
          case SIGTERM: Fail(base::Error("terminated by SIGTERM")); break;
          case SIGHUP: Fail(base::Error("terminal hung up (SIGHUP)")); break;
          default: break;
        }
      }
    }
    // Swapped out under the lock, so posting threads wait only briefly. Signals read above are
    // already in pending, ahead of these messages.
    std::deque<Msg> posted;
    {
      std::lock_guard<std::mutex> lock(mb.mu);
      posted.swap(mb.queue);
    }
    for (auto& m : posted) pending.push_back(std::move(m));
  }

  void Deliver(std::vector<InputEvent> events) {
    for (auto& e : events) {
      // Unwraps the variant, so the model finds a KeyMsg or MouseMsg in the Msg and not an
      // InputEvent.
      if (auto* k = std::get_if<KeyMsg>(&e)) {
        pending.push_back(std::move(*k));
      } else {
        pending.push_back(std::get<MouseMsg>(e));
      }
    }
  }

  void ReadInput() {
    char buf[65536];
    ssize_t n = read(o.input_fd, buf, sizeof buf);
    if (n > 0) {
      Deliver(decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), Clock::now()));
    } else if (n == 0) {
      // At the end of input the loop goes on without this descriptor, which would otherwise wake
      // poll at once every time.
      input_open = false;
    } else if (errno != EINTR && errno != EAGAIN) {
      Fail(base::Error(std::string("terminal input: ") + strerror(errno)));
    }
  }

  int TimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> until;
    auto consider = [&](Clock::time_point t) {
      if (!until || t < *until) until = t;
    };
    if (dirty) consider(last_frame + FrameInterval());
    if (!timers.empty()) consider(timers.top().at);
    if (auto d = decoder.Deadline()) consider(*d);
    if (!until) return -1;
    if (*until <= now) return 0;
    // Rounded up, so that poll does not return just before the deadline and spin: 0.4 ms becomes
    // 1. Waits over a minute are cut to 60000 ms, after which the loop simply computes the rest.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
  }

  Clock::duration FrameInterval() const {
    int fps = o.max_fps > 0 ? o.max_fps : 60;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  }

  void FireTimers(Clock::time_point now) {
    while (!timers.empty() && timers.top().at <= now) {
      // Copied and popped before the call, as top() gives only const access. fn runs on the loop's
      // thread, so a slow one holds up input and drawing.
      Timer t = timers.top();
      timers.pop();
      if (!t.fn) continue;
      Msg m = t.fn(now);
      if (!m.empty()) pending.push_back(std::move(m));
    }
  }

  void Iterate() {
    ProcessPending();
    if (quit || fatal) return;
    Clock::time_point now = Clock::now();
    // pending is empty here, so poll below cannot sleep on an unhandled message. When the frame is
    // not due yet, dirty stays set and TimeoutMs wakes the loop in time.
    if (dirty && now >= last_frame + FrameInterval()) Draw(now);
    if (fatal) return;

    pollfd fds[2];
    nfds_t nfds = 0;
    fds[nfds++] = pollfd{mb.wake_r, POLLIN, 0};
    if (input_open) fds[nfds++] = pollfd{o.input_fd, POLLIN, 0};
    int r = poll(fds, nfds, TimeoutMs(Clock::now()));
    mb.wakeups.fetch_add(1);
    if (r < 0) {
      // A signal interrupts poll even with SA_RESTART. Its byte stays in the pipe and is read on
      // the next round.
      if (errno != EINTR) Fail(base::Error(std::string("waiting for input: ") + strerror(errno)));
      return;
    }
    if (fds[0].revents & POLLIN) DrainWakeups();
    // Hang-ups and errors are read too, so that read reports the end of input or the cause.
    if (nfds > 1 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput();
    if (nfds > 1 && (fds[1].revents & POLLNVAL)) input_open = false;
    now = Clock::now();
    Deliver(decoder.Expire(now));
    FireTimers(now);
  }

  base::Status Run() {
    if (auto st = Start(); !st) {
      Restore();
      return st;
    }
    try {
      Exec(p.model_.Init());
      SendWindowSize();
      while (!quit && !fatal) Iterate();
      // Shows the last update when the quit came before the next frame was due.
      if (!fatal && dirty) Draw(Clock::now());
    } catch (...) {
      Fail(base::Error(Describe(std::current_exception())));
    }
    Restore();
    if (fatal) return base::Fail(*fatal);
    return base::Ok();
  }
};

Program::Program(Model& model, ProgramOptions opts)
    : model_(model), opts_(std::move(opts)), mailbox_(std::make_shared<Mailbox>()) {}

// Posters and commands may still hold the mailbox; once it is closed, whatever they post is
// dropped.
Program::~Program() {
  std::lock_guard<std::mutex> lock(mailbox_->mu);
  mailbox_->closed = true;
  mailbox_->queue.clear();
}

base::Status Program::Run() {
  try {
    Loop loop(*this);
    return loop.Run();
  } catch (...) {
    return base::Fail(base::Error(Describe(std::current_exception())));
  }
}

void Program::Post(Msg msg) { mailbox_->Post(std::move(msg)); }

std::function<void(Msg)> Program::Poster() const {
  return [box = mailbox_](Msg msg) { box->Post(std::move(msg)); };
}

// The counters are atomic, so other threads may ask while the loop runs.
ProgramStats Program::stats() const { return ProgramStats{mailbox_->wakeups.load(), mailbox_->frames.load()}; }

}  // namespace zumira::term
