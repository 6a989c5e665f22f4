// The terminal input decoder on arbitrary bytes: the first bytes of the input choose cut points,
// the rest is what the terminal sent. Checked: the events do not depend on how the bytes were cut
// into reads (runs of typed text may be cut differently), text is valid UTF-8, mouse cells are
// not negative; and a text input fed the events keeps a valid value, caret and view width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "term/input.h"
#include "term/msg.h"
#include "term/textinput.h"
#include "term/width.h"

namespace {

using namespace zumira::term;

const InputClock::time_point kStart{};

void Check(bool ok) {
  if (!ok) abort();
}

std::vector<InputEvent> Decode(std::string_view bytes, const std::vector<size_t>& cuts) {
  InputDecoder d;
  std::vector<InputEvent> out;
  auto add = [&](std::vector<InputEvent> ev) { out.insert(out.end(), ev.begin(), ev.end()); };
  size_t from = 0;
  for (size_t cut : cuts) {
    add(d.Feed(bytes.substr(from, cut - from), kStart));
    from = cut;
  }
  add(d.Feed(bytes.substr(from), kStart));
  add(d.Expire(kStart + std::chrono::seconds(1)));
  return out;
}

// Events with consecutive runs of plain typed text joined.
std::vector<InputEvent> Merged(std::vector<InputEvent> events) {
  std::vector<InputEvent> out;
  for (auto& e : events) {
    auto* k = std::get_if<KeyMsg>(&e);
    bool text = k && k->type == KeyType::Runes && !k->alt && !k->paste;
    if (text && !out.empty()) {
      auto* prev = std::get_if<KeyMsg>(&out.back());
      if (prev && prev->type == KeyType::Runes && !prev->alt && !prev->paste) {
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
  size_t ncuts = data[0] % 8;
  if (size < 1 + ncuts) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    size_t cut = bytes.empty() ? 0 : data[1 + i] % (bytes.size() + 1);
    if (cut < last) cut = last;
    cuts.push_back(cut);
    last = cut;
  }

  std::vector<InputEvent> whole = Decode(bytes, {});
  Check(Merged(whole) == Merged(Decode(bytes, cuts)));

  TextInput in;
  in.prompt = "> ";
  in.width = 10;
  in.char_limit = 64;
  in.Focus();
  for (const auto& e : whole) {
    if (const auto* k = std::get_if<KeyMsg>(&e)) {
      Check(zumira::base::ValidUTF8(k->text));
      Check(k->type != KeyType::Runes || !k->text.empty());
      in.Update(Msg(*k));
    } else {
      const auto& m = std::get<MouseMsg>(e);
      Check(m.x >= 0 && m.y >= 0);
    }
    std::string value = in.Value();
    Check(zumira::base::ValidUTF8(value));
    Check(in.Position() >= 0 && static_cast<size_t>(in.Position()) <= value.size());
    Check(StringWidth(in.View()) == 12);
  }
  return 0;
}
