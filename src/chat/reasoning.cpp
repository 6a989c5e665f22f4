// The reasoning of the turn in flight: the engine's callbacks append to a shared text, and the
// screen breaks only what is new into lines, so a long stream costs its length once.
#include "render/reasoning.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/screen.h"
#include "term/wrap.h"

namespace zumira::chat {

namespace {

// Bytes at the end of s that start a UTF-8 character not yet complete.
size_t UnfinishedRune(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

void busyShared::Progress(std::string_view s) {
  std::unique_lock lock(mu);
  detail.assign(s);
  reasoningRestart = true;
}

// The engine hands over the reasoning of its current model request so far; only the part not seen
// yet is copied. A new request (after a progress report, or a text shorter than the last) starts a
// new epoch.
void busyShared::Reasoning(std::string_view sofar) {
  std::unique_lock lock(mu);
  if (reasoningRestart || sofar.size() < reasoning.size()) {
    reasoning.assign(sofar);
    ++reasoningEpoch;
    reasoningRestart = false;
    return;
  }
  reasoning.append(sofar.substr(reasoning.size()));
}

void liveReasoning::Reset() {
  epoch_ = ~uint64_t{0};
  taken_ = 0;
  text_.clear();
  partial_.clear();
  open_ = 0;
  done_ = std::make_shared<std::vector<std::string>>();
  open_lines_ = std::make_shared<std::vector<std::string>>();
}

void liveReasoning::Pull(busyShared& shared, int width, const term::Box& style) {
  std::string more;
  {
    std::shared_lock lock(shared.mu);
    if (shared.reasoningEpoch != epoch_) {
      Reset();
      epoch_ = shared.reasoningEpoch;
    }
    if (taken_ < shared.reasoning.size()) more = shared.reasoning.substr(taken_);
    taken_ = shared.reasoning.size();
  }
  if (width != width_) {
    // Broken again from the start at the new width.
    width_ = width;
    open_ = 0;
    done_ = std::make_shared<std::vector<std::string>>();
  }
  if (!more.empty()) {
    partial_ += more;
    size_t cut = partial_.size() - UnfinishedRune(partial_);
    std::string clean = base::StripControls(std::string_view(partial_).substr(0, cut));
    partial_.erase(0, cut);
    if (text_.empty()) clean.erase(0, clean.find_first_not_of(" \t\n"));
    text_ += clean;
  }
  Break(style);
}

// Breaks the text after the last finished line; every line but the last is finished.
void liveReasoning::Break(const term::Box& style) {
  open_lines_ = std::make_shared<std::vector<std::string>>();
  if (text_.empty()) return;
  const int room = std::max(width_ - 2, 1);
  auto draw = [&](std::string_view line) { return reasoningLine(style, line); };
  if (done_->empty() && open_ == 0) {
    done_->push_back(draw(render::kReasoningHeading));
  }
  std::string_view rest = std::string_view(text_).substr(open_);
  std::string wrapped = term::Wrap(rest, room);
  std::vector<std::string_view> lines = term::SplitLines(wrapped);
  std::string_view last = lines.back();
  // The unfinished line is the end of the text (blanks the breaking dropped after it aside); when
  // it cannot be found there, everything after the finished lines stays open.
  auto untrail = [](std::string_view t) { return t.substr(0, t.find_last_not_of(' ') + 1); };
  std::string_view body = untrail(rest), tail = untrail(last);
  size_t at = tail.empty() ? body.size() : body.rfind(tail);
  if (at != std::string_view::npos && at + tail.size() == body.size()) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) done_->push_back(draw(lines[i]));
    open_ += at;
    open_lines_->push_back(draw(last));
  } else {
    for (std::string_view l : lines) open_lines_->push_back(draw(l));
  }
  open_lines_->push_back("");
}

}  // namespace zumira::chat
