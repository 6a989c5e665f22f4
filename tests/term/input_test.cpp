// Input decoding: bytes in, key presses, mouse events and pastes out, with no terminal at all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "term/input.h"

namespace zumira::term {
namespace {

using namespace std::chrono_literals;

// Bytes go into an InputDecoder and the events that come out are compared as short strings. Feed
// returns what is complete and holds back an unfinished tail; Deadline tells when the wait for the
// rest ends, and Expire then turns the tail into keys. The caller passes in the time, so the waits
// are tested with instants counted from t0 and without sleeping. The same streams are also cut at
// every byte, since reads may split a sequence anywhere.
const InputClock::time_point t0{};

// One line per event: the key's name (pastes marked), or the mouse event with its cell.
std::string Describe(const InputEvent& e) {
  // Pasted text gets a prefix, so that a paste of "x" cannot pass for the typed key x.
  if (const auto* k = std::get_if<KeyMsg>(&e)) return k->paste ? "paste:" + k->text : k->String();
  const auto& m = std::get<MouseMsg>(e);
  // Cells count from zero while the terminal's reports count from one: a report with 10;5 is
  // written as @9,4.
  return "mouse:" + m.String() + "@" + std::to_string(m.x) + "," + std::to_string(m.y);
}

std::vector<std::string> Describe(const std::vector<InputEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(Describe(e));
  return out;
}

// Everything read at once, then the wait for a lone ESC allowed to pass.
std::vector<std::string> DecodeAll(std::string_view bytes) {
  InputDecoder d;
  auto events = d.Feed(bytes, t0);
  // One second is longer than the decoder's default wait, so a lone ESC comes out here. Late
  // events are appended to keep the order of the input.
  auto late = d.Expire(t0 + 1s);
  events.insert(events.end(), late.begin(), late.end());
  return Describe(events);
}

struct Case {
  const char* name;
  // A std::string and not a C string, so that a case can hold a NUL byte by giving its length, as
  // the ctrl+@ row does.
  std::string bytes;
  std::vector<std::string> want;
};

TEST(LoopInput, DecodesBytes) {
  // In key sequences the modifier number is one more than a sum of shift 1, alt 2 and ctrl 4:
  // "1;6" leaves 5, ctrl+shift. Literals such as "a\xff" "b" are split because a hex escape would
  // swallow the b as another digit.
  const Case cases[] = {
      {"ascii run", "hello", {"hello"}},
      {"chinese from an input method", "你好，世界", {"你好，世界"}},
      {"space is text", " ", {" "}},
      {"ctrl+c", "\x03", {"ctrl+c"}},
      {"ctrl+u ctrl+d", "\x15\x04", {"ctrl+u", "ctrl+d"}},
      {"ctrl+@ and ctrl+_", std::string("\x00\x1f", 2), {"ctrl+@", "ctrl+_"}},
      {"enter", "\r", {"enter"}},
      {"line feed is ctrl+j", "\n", {"ctrl+j"}},
      {"tab", "\t", {"tab"}},
      {"shift+tab", "\x1b[Z", {"shift+tab"}},
      {"backspace", "\x7f", {"backspace"}},
      {"ctrl+h", "\x08", {"ctrl+h"}},
      {"delete", "\x1b[3~", {"delete"}},
      {"insert", "\x1b[2~", {"insert"}},
      {"arrows (CSI)", "\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"arrows (SS3)", "\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
      {"page keys", "\x1b[5~\x1b[6~", {"pgup", "pgdown"}},
      {"home and end, every form",
       "\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[F\x1b[4~\x1b[8~\x1bOF",
       {"home", "home", "home", "home", "end", "end", "end", "end"}},
      {"modified arrows",
       "\x1b[1;5A\x1b[1;3D\x1b[1;2C\x1b[1;6B",
       {"ctrl+up", "alt+left", "shift+right", "ctrl+shift+down"}},
      {"modified delete", "\x1b[3;5~", {"ctrl+delete"}},
      {"function keys", "\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[1;5P", {"f1", "f4", "f5", "f12", "ctrl+f1"}},
      {"alt+letter", "\x1bx", {"alt+x"}},
      {"alt+chinese", "\x1b你", {"alt+你"}},
      {"alt+backspace", "\x1b\x7f", {"alt+backspace"}},
      {"alt+ctrl+c", "\x1b\x03", {"ctrl+alt+c"}},
      {"lone esc after the wait", "\x1b", {"esc"}},
      {"two escs", "\x1b\x1b", {"esc", "esc"}},
      {"esc then a sequence", "\x1b\x1b[A", {"esc", "up"}},
      {"keys between text", "ab\x1b[Acd\r", {"ab", "up", "cd", "enter"}},
      {"invalid utf-8 becomes U+FFFD",
       "a\xff"
       "b",
       {"a\xef\xbf\xbd"
        "b"}},
      {"C1 controls are dropped",
       "a\xc2\x85"
       "b",
       {"ab"}},
      {"focus reports are not keys", "\x1b[I\x1b[O", {}},
      {"unknown sequences are dropped", "\x1b[99x\x1b[?1;2c\x1b[1 q", {}},
      {"sgr mouse left press", "\x1b[<0;10;5M", {"mouse:left press@9,4"}},
      {"sgr mouse left release", "\x1b[<0;10;5m", {"mouse:left release@9,4"}},
      {"sgr mouse right and middle", "\x1b[<2;1;1M\x1b[<1;1;1M", {"mouse:right press@0,0", "mouse:middle press@0,0"}},
      {"sgr wheel", "\x1b[<64;3;4M\x1b[<65;3;4M", {"mouse:wheel up@2,3", "mouse:wheel down@2,3"}},
      {"sgr motion with left held", "\x1b[<32;200;60M", {"mouse:left motion@199,59"}},
      {"sgr motion with no button", "\x1b[<35;5;5M", {"mouse:motion@4,4"}},
      {"sgr modifiers",
       "\x1b[<4;1;1M\x1b[<8;1;1M\x1b[<16;1;1M\x1b[<84;1;1M",
       {"mouse:shift+left press@0,0", "mouse:alt+left press@0,0", "mouse:ctrl+left press@0,0",
        "mouse:ctrl+shift+wheel up@0,0"}},
      {"sgr extra buttons", "\x1b[<128;1;1M\x1b[<129;1;1M", {"mouse:backward press@0,0", "mouse:forward press@0,0"}},
      {"sgr report with junk is dropped", "\x1b[<0;1:2;5M\x1b[<0;1M", {}},
      {"x10 mouse", "\x1b[M !!\x1b[M#!!", {"mouse:left press@0,0", "mouse:release@0,0"}},
      {"bracketed paste", "\x1b[200~hello\r\nworld\rend\x1b[201~", {"paste:hello\nworld\nend"}},
      {"paste keeps escape bytes as text", "\x1b[200~a\x1b[Ab\x1b[201~", {"paste:a\x1b[Ab"}},
      {"paste of chinese", "\x1b[200~中文粘贴\x1b[201~x", {"paste:中文粘贴", "x"}},
      {"empty paste", "\x1b[200~\x1b[201~", {}},
  };
  // SGR mouse buttons are sums as well: 84 is 64 for the wheel, 16 for ctrl and 4 for shift. The
  // X10 form adds 32 to each value, so a blank is button 0, "#" is 3, a release, and "!" is column
  // or row 1, which becomes cell 0.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.want) << c.name;
  }
}

// Plain text runs may be cut differently when bytes arrive in pieces; everything else may not.
std::vector<std::string> Merged(const std::vector<InputEvent>& events) {
  std::vector<std::string> out;
  bool last_text = false;
  for (const auto& e : events) {
    const auto* k = std::get_if<KeyMsg>(&e);
    // Alt keys and pastes are events of their own; merging them would hide a decoder that cuts
    // them in two.
    bool text = k && k->type == KeyType::kRunes && !k->alt && !k->paste;
    if (text && last_text) {
      // For "a你b" cut after the first byte, "a" and "你b" become one entry again, equal to the
      // uncut result.
      out.back() += k->text;
    } else {
      out.push_back(Describe(e));
    }
    // Any other event ends the run, so text before and after a key is not joined.
    last_text = text;
  }
  return out;
}

TEST(LoopInput, SequencesSplitAcrossReadsDecodeTheSame) {
  const std::string streams[] = {
      "\x1b[<0;10;5M\x1b[<65;3;4m",
      "a你b\x1b[1;5A\x1bOP",
      "\x1b[200~粘贴\r\n\x1b[201~\x1b[3~",
      "\x1b[M !!\x1bx\x1b[Z",
      "中\xe6\x96\x87",  // 中文
  };
  for (const auto& s : streams) {
    InputDecoder whole;
    auto want = Merged(whole.Feed(s, t0));
    // Cuts run from 1 to size - 1, so neither piece is empty, and some fall inside a multi-byte
    // character.
    for (size_t cut = 1; cut < s.size(); ++cut) {
      InputDecoder d;
      auto got = d.Feed(s.substr(0, cut), t0);
      // The second piece comes 1ms later and Expire is not called, so a held-back ESC must wait
      // for its continuation.
      auto rest = d.Feed(s.substr(cut), t0 + 1ms);
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_EQ(Merged(got), want) << "cut at " << cut << " of " << testing::PrintToString(s);
      // Equal events are not enough: a leftover tail would spoil the next read.
      EXPECT_FALSE(d.Pending());
    }
    // Single bytes make the decoder resume several times within one sequence, which a single cut
    // cannot show.
    InputDecoder bytewise;
    std::vector<InputEvent> got;
    for (char c : s) {
      auto ev = bytewise.Feed(std::string_view(&c, 1), t0);
      got.insert(got.end(), ev.begin(), ev.end());
    }
    EXPECT_EQ(Merged(got), want) << "byte by byte: " << testing::PrintToString(s);
  }
}

TEST(LoopInput, LoneEscIsToldApartFromASequenceByTheWait) {
  InputDecoder d(50ms);
  EXPECT_TRUE(d.Feed("\x1b", t0).empty());
  ASSERT_TRUE(d.Deadline().has_value());
  EXPECT_EQ(*d.Deadline(), t0 + 50ms);
  // The limit is inclusive: nothing at 49ms, the key at exactly 50ms.
  EXPECT_TRUE(d.Expire(t0 + 49ms).empty());
  EXPECT_EQ(Describe(d.Expire(t0 + 50ms)), std::vector<std::string>{"esc"});
  // With nothing held back there is no deadline, so a caller has no reason to wake up.
  EXPECT_FALSE(d.Deadline().has_value());

  // The rest of the sequence within the wait: one key, no esc.
  EXPECT_TRUE(d.Feed("\x1b", t0).empty());
  EXPECT_EQ(Describe(d.Feed("[A", t0 + 20ms)), std::vector<std::string>{"up"});
  EXPECT_TRUE(d.Expire(t0 + 1s).empty());

  // Each read restarts the wait.
  EXPECT_TRUE(d.Feed("\x1b[<0;1", t0).empty());
  EXPECT_TRUE(d.Feed("0;5", t0 + 40ms).empty());
  // The last bytes came at 40ms, which moves the deadline to 90ms. Counted from the first byte it
  // would have been 50ms, and this call would have broken the report up.
  EXPECT_TRUE(d.Expire(t0 + 60ms).empty());
  EXPECT_EQ(Describe(d.Feed("M", t0 + 80ms)), std::vector<std::string>{"mouse:left press@9,4"});

  // ESC plus one character that could start a sequence becomes alt+character after the wait.
  EXPECT_TRUE(d.Feed("\x1b[", t0).empty());
  EXPECT_EQ(Describe(d.Expire(t0 + 50ms)), std::vector<std::string>{"alt+["});
  EXPECT_TRUE(d.Feed("\x1bO", t0).empty());
  EXPECT_EQ(Describe(d.Expire(t0 + 50ms)), std::vector<std::string>{"alt+O"});

  // A character cut short stays U+FFFD instead of vanishing.
  EXPECT_TRUE(d.Feed("\xe4\xbd", t0).empty());
  // Two bytes of a three-byte character give one replacement character, not one for each byte.
  EXPECT_EQ(Describe(d.Expire(t0 + 50ms)), std::vector<std::string>{"\xef\xbf\xbd"});
}

TEST(LoopInput, OpenPasteWaitsForItsEndWhateverTheTime) {
  InputDecoder d(50ms);
  EXPECT_TRUE(d.Feed("\x1b[200~第一段", t0).empty());
  // An open paste has no deadline, so a slow paste cannot be cut into keys.
  EXPECT_FALSE(d.Deadline().has_value());
  EXPECT_TRUE(d.Expire(t0 + 10s).empty());
  // The end marker is itself split here. Its start "\x1b[20" must be held back and not added to
  // the text, until "1~" completes it and leaves q as a typed key.
  EXPECT_TRUE(d.Feed("\r第二段\x1b[20", t0 + 11s).empty());
  EXPECT_EQ(Describe(d.Feed("1~q", t0 + 12s)), (std::vector<std::string>{"paste:第一段\n第二段", "q"}));
  EXPECT_FALSE(d.Pending());
}

TEST(LoopInput, KeyNames) {
  KeyMsg k;
  k.type = KeyType::kRunes;
  k.text = "x";
  k.alt = true;
  EXPECT_EQ(k.String(), "alt+x");
  KeyMsg f;
  f.type = KeyType::kFunction;
  f.fn = 11;
  // The name lists modifiers in the fixed order ctrl, alt, shift.
  f.ctrl = f.alt = f.shift = true;
  EXPECT_EQ(f.String(), "ctrl+alt+shift+f11");
  MouseMsg m;
  m.button = MouseButton::kLeft;
  m.action = MouseAction::kMotion;
  EXPECT_EQ(m.String(), "left motion");
}

}  // namespace
}  // namespace zumira::term
