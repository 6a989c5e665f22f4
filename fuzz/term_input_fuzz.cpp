// The terminal input decoder on arbitrary bytes: the first bytes of the input choose cut points,
// the rest is what the terminal sent. Checked: the events do not depend on how the bytes were cut
// into reads (runs of typed text may be cut differently), text is valid UTF-8, mouse cells are
// not negative; and a text input fed the events keeps a valid value, caret and view width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "fuzz_support.h"
#include "term/input.h"
#include "term/msg.h"
#include "term/textinput.h"
#include "term/width.h"

namespace {

using namespace zumira::term;
using zumira::fuzz::Check;

const InputClock::time_point kStart{};

std::vector<InputEvent> Decode(std::string_view bytes, const std::vector<size_t>& cuts) {
  InputDecoder d;
  std::vector<InputEvent> out;
  auto add = [&](std::vector<InputEvent> ev) { out.insert(out.end(), ev.begin(), ev.end()); };
  zumira::fuzz::FeedPieces(bytes, cuts, [&](std::string_view piece) { add(d.Feed(piece, kStart)); });
  add(d.Expire(kStart + std::chrono::seconds(1)));
  return out;
}

// Events with consecutive runs of plain typed text joined.
std::vector<InputEvent> Merged(std::vector<InputEvent> events) {
  std::vector<InputEvent> out;
  for (auto& e : events) {
    auto* k = std::get_if<KeyMsg>(&e);
    bool text = k && k->type == KeyType::kRunes && !k->alt && !k->paste;
    if (text && !out.empty()) {
      auto* prev = std::get_if<KeyMsg>(&out.back());
      if (prev && prev->type == KeyType::kRunes && !prev->alt && !prev->paste) {
        prev->text += k->text;
        continue;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto split = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 8);
  if (!split) return 0;
  std::string_view bytes = split->text;

  std::vector<InputEvent> whole = Decode(bytes, {});
  Check(Merged(whole) == Merged(Decode(bytes, split->cuts)), "events depend on how the bytes were cut");

  TextInput in;
  in.prompt = "> ";
  in.width = 10;
  in.char_limit = 64;
  in.Focus();
  for (const auto& e : whole) {
    if (const auto* k = std::get_if<KeyMsg>(&e)) {
      Check(zumira::base::ValidUTF8(k->text), "key text not valid UTF-8");
      Check(k->type != KeyType::kRunes || !k->text.empty(), "typed text is empty");
      in.Update(Msg(*k));
    } else {
      const auto& m = std::get<MouseMsg>(e);
      Check(m.x >= 0 && m.y >= 0, "negative mouse cell");
    }
    std::string value = in.Value();
    Check(zumira::base::ValidUTF8(value), "input value not valid UTF-8");
    Check(in.Position() >= 0 && static_cast<size_t>(in.Position()) <= value.size(), "caret outside the value");
    Check(StringWidth(in.View()) == 12, "view not prompt plus width cells");
  }
  return 0;
}
