// The program loop: runs a model's Init, Update and View on one thread, turns terminal input,
// signals and posted messages into messages, runs commands on background tasks, and draws the
// view through the renderer. The terminal is put back as it was however the loop ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"
#include "term/msg.h"
#include "term/renderer.h"
#include "term/width.h"

namespace zumira::term {

class Model {
 public:
  virtual ~Model() = default;
  // The first command, run when the loop starts.
  virtual Cmd Init() = 0;
  // Handles one message and returns the next command (or none).
  virtual Cmd Update(const Msg& msg) = 0;
  // The screen: text with escape sequences and, optionally, where the terminal's cursor rests.
  virtual Frame View() = 0;
};

struct ProgramOptions {
  int input_fd = 0;
  int output_fd = 1;
  bool alt_screen = false;
  MouseMode mouse = MouseMode::kOff;  // at start; a frame may change it
  // The alternate screen turns the wheel into arrow keys while the mouse is not reported.
  bool alt_scroll = false;
  bool bracketed_paste = true;
  // Sees every message before Update; returns it, another message, or an empty Msg to drop it.
  std::function<Msg(Model&, Msg)> filter;
  // Handles SIGINT (InterruptMsg), SIGWINCH (WindowSizeMsg), SIGTERM and SIGHUP (the program
  // ends with an error). Only one program may do so at a time.
  bool handle_signals = true;
  int max_fps = 60;
  std::chrono::milliseconds esc_timeout{50};
  WidthOptions width;
};

// What the loop has done; for tests and diagnostics.
struct ProgramStats {
  unsigned long wakeups = 0;  // returns from the blocking wait
  unsigned long frames = 0;   // renders that wrote to the terminal
};

class Program {
 public:
  Program(Model& model, ProgramOptions opts);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a QuitMsg, a fatal signal or an error (a command, Init, Update or View throwing,
  // the terminal failing). Returns that error; the terminal is restored in every case.
  base::Status Run();
  // Delivers a message to Update; callable from any thread at any time. Dropped when the loop
  // is not running any more.
  void Post(Msg msg);
  void Quit() { Post(QuitMsg{}); }
  // A function that posts to this program and stays safe to call after the program is gone (the
  // message is then dropped); for background work that may outlive it.
  std::function<void(Msg)> Poster() const;

  ProgramStats stats() const;

 private:
  struct Loop;
  struct Mailbox;
  Model& model_;
  ProgramOptions opts_;
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace zumira::term
