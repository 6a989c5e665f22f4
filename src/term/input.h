// Decoder of terminal input bytes into key presses, mouse events and pastes. Pure: bytes and the
// time they were read go in, events come out; a sequence split across reads is held until it is
// complete, and a lone ESC is told apart from the start of a sequence by a short wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "term/key.h"

namespace zumira::term {

using InputEvent = std::variant<KeyMsg, MouseMsg>;
using InputClock = std::chrono::steady_clock;

class InputDecoder {
 public:
  explicit InputDecoder(std::chrono::milliseconds esc_timeout = std::chrono::milliseconds(50))
      : esc_timeout_(esc_timeout) {}

  // Adds bytes read at `now` and returns the events they complete.
  std::vector<InputEvent> Feed(std::string_view bytes, InputClock::time_point now);
  // Resolves held bytes once the wait has passed (a lone ESC becomes the esc key, ESC plus one
  // character becomes alt+character, a partial UTF-8 character becomes U+FFFD). An open paste
  // waits for its end marker regardless.
  std::vector<InputEvent> Expire(InputClock::time_point now);
  // When held bytes will be resolved by Expire; nothing when none are held (or a paste is open).
  std::optional<InputClock::time_point> Deadline() const;
  bool Pending() const { return !buf_.empty(); }

 private:
  void Decode(std::vector<InputEvent>& out, bool final);

  std::chrono::milliseconds esc_timeout_;
  std::string buf_;
  InputClock::time_point last_read_{};
  size_t paste_scanned_ = 0;  // bytes of an open paste already searched for its end marker
};

}  // namespace zumira::term
