// The one-shot run (`zumira -p "…"`): one prompt in, the answer on standard output, progress
// and reasoning on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "render/render.h"

namespace zumira::oneshot {

// With resume, the prompt goes on with the latest saved conversation (its messages and orders), and
// the conversation is saved with the answer.
base::Status RunPrompt(const base::Context& ctx, config::Config& cfg, const std::string& resolved_cfg_path,
                       const std::string& prompt, bool resume = false);

// Progress texts, one per line on standard error.
void promptProgress(std::string_view text);

// Writes the one-shot run's progress texts and streamed reasoning to one file (standard error).
// Each model request's reasoning goes under its own "--- 推理 ---" header; each call receives the
// whole reasoning of the current request so far and only what is new is written. A progress text
// always starts on a line of its own, and reasoning after it belongs to the next request.
class ReasoningPrinter {
 public:
  explicit ReasoningPrinter(std::FILE* out) : out_(out) {}
  void operator()(std::string_view whole);
  void Progress(std::string_view text);
  // Ends the last line when it is open.
  void Finish();

 private:
  void EndLine();

  std::FILE* out_;
  bool in_section_ = false;  // reasoning of the current request is being written
  size_t shown_ = 0;         // bytes of the current request's (left-trimmed) reasoning written
  std::string tail_;         // the last bytes written, to tell a continuation from a new request
  bool line_open_ = false;
};

// How the answer is laid out: fitted to the terminal on standard output; without a terminal (a
// pipe, a file) or a usable size, tables at their natural widths, 120 columns bounding a
// two-column table.
render::DisplayWidth promptOutputWidth();
// Text for standard output: as it is on a terminal; without escape sequences elsewhere.
std::string promptOutputText(std::string text);

}  // namespace zumira::oneshot
