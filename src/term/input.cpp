/*
 * Turns terminal bytes into key, mouse and paste events. Feed appends the bytes to buf_ and Decode
 * runs a Parser over it, then erases what was consumed, so buf_ starts with the unfinished
 * sequence, if there is one. Expire repeats the pass with `final` set once Deadline has passed,
 * which makes the parser settle for what it has. The parser picks a handler by the first byte:
 * escape sequence, control byte or text. Besides buf_, only paste_scanned_ carries parsing
 * progress from one pass to the next.
 */
#include "term/input.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace zumira::term {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A CSI longer than this without a final byte is garbage, not a sequence still arriving.
constexpr size_t kMaxCsi = 64;

// Result of parsing at one position: bytes consumed, or 0 when more bytes are needed.
constexpr size_t kNeedMore = 0;

KeyMsg Named(KeyType t) {
  KeyMsg k;
  k.type = t;
  return k;
}

// Takes only bytes that IsControl accepts; others would index past kSymbols. Example: 0x03 gives
// 'a' + 3 - 1, so ctrl+c. 0x1b has returned by then, so 0x1c to 0x1f map to symbols 0 to 3.
KeyMsg ControlKey(unsigned char c) {
  switch (c) {
    case 0x09: return Named(KeyType::kTab);
    case 0x0d: return Named(KeyType::kEnter);
    case 0x1b: return Named(KeyType::kEsc);
    case 0x7f: return Named(KeyType::kBackspace);
    default: break;
  }
  KeyMsg k;
  k.type = KeyType::kCtrl;
  if (c == 0) {
    k.text = "@";
  } else if (c <= 0x1a) {
    k.text = std::string(1, static_cast<char>('a' + c - 1));
  } else {
    static constexpr char kSymbols[] = {'\\', ']', '^', '_'};
    k.text = std::string(1, kSymbols[c - 0x1c]);
  }
  return k;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Length of the UTF-8 character at s[i] when the bytes so far could still form one that is not
// complete yet; 0 when it is complete or invalid (DecodeRune then decides).
size_t Truncated(std::string_view s, size_t i) {
  // The lead byte tells the expected length. For E4 BD at the end of the buffer, want is 3 and
  // have is 2, so the result is 3: wait. A following byte outside 80 to BF can never complete the
  // character, so the result is 0.
  unsigned char c = s[i];
  size_t want = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    want = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    want = 3;
  } else if (c >= 0xf0 && c <= 0xf4) {
    want = 4;
  } else {
    return 0;
  }
  size_t have = s.size() - i;
  if (have >= want) return 0;
  for (size_t k = 1; k < have; ++k) {
    unsigned char b = s[i + k];
    if (b < 0x80 || b > 0xbf) return 0;
  }
  return want;
}

// Appends the character at s[i] to out (U+FFFD for an invalid byte, nothing for a C1 control).
size_t AppendChar(std::string_view s, size_t i, std::string& out) {
  size_t len = 1;
  char32_t r = base::DecodeRune(s, i, len);
  // The length is still returned, so the caller steps over the dropped control.
  if (r >= 0x80 && r < 0xa0) return len;
  if (r == 0xfffd) {
    out += "\xef\xbf\xbd";
  } else {
    out.append(s.substr(i, len));
  }
  return len;
}

// The parameter is 1 plus a bit mask: 6 gives 5, that is shift (1) and ctrl (4). Bit 8 counts as
// alt too. Values below 2 mean no modifier.
void ApplyModifier(KeyMsg& k, int mod) {
  if (mod < 2) return;
  int m = mod - 1;
  k.shift = (m & 1) != 0;
  k.alt = (m & 2) != 0 || (m & 8) != 0;
  k.ctrl = (m & 4) != 0;
}

// Parses "a;b;c" into numbers; missing fields are 0. Returns the count, or -1 on junk.
int ParseParams(std::string_view p, int* nums, int max) {
  int n = 0;
  size_t i = 0;
  while (true) {
    size_t j = p.find(';', i);
    std::string_view field = p.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    int v = 0;
    if (!field.empty()) {
      auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
      if (ec != std::errc() || ptr != field.data() + field.size()) return -1;
    }
    // Fields beyond `max` are checked and counted but not stored, so the result can exceed `max`.
    // Example: "1;5" stores 1 and 5 and returns 2; an empty string returns 1 with a stored 0.
    if (n < max) nums[n] = v;
    ++n;
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return n;
}

// Strips the modifier and motion bits, leaving the button number. Example: 80 is 64 + 16, a wheel
// up with ctrl; 35 is 32 + 3, motion with no button.
MouseMsg DecodeMouseButtons(int b, bool release) {
  MouseMsg m;
  m.shift = (b & 4) != 0;
  m.alt = (b & 8) != 0;
  m.ctrl = (b & 16) != 0;
  bool motion = (b & 32) != 0;
  int base = b & ~(4 | 8 | 16 | 32);
  switch (base) {
    case 0: m.button = MouseButton::kLeft; break;
    case 1: m.button = MouseButton::kMiddle; break;
    case 2: m.button = MouseButton::kRight; break;
    case 64: m.button = MouseButton::kWheelUp; break;
    case 65: m.button = MouseButton::kWheelDown; break;
    case 66: m.button = MouseButton::kWheelLeft; break;
    case 67: m.button = MouseButton::kWheelRight; break;
    case 128: m.button = MouseButton::kBackward; break;
    case 129: m.button = MouseButton::kForward; break;
    default: m.button = MouseButton::kNone; break;  // 3: no button (X10 release, plain motion)
  }
  // A wheel notch is a press whatever its motion and release bits say.
  m.action = MouseAction::kPress;
  // Motion is tested before release because plain motion also has base 3 and would otherwise be
  // reported as a release.
  if (!m.IsWheel() && motion) {
    m.action = MouseAction::kMotion;
  } else if (!m.IsWheel() && (release || base == 3)) {
    m.action = MouseAction::kRelease;
  }
  return m;
}

std::string NormalizePaste(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    unsigned char c = raw[i];
    // Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb\rc" turns into three lines.
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      i += AppendChar(raw, i, out);
    }
  }
  return out;
}

// One pass over the buffer. Each handler takes the index where its sequence starts, appends any
// events to out_ and returns the bytes consumed, or kNeedMore to stop the pass. With final_ set,
// only an open paste still asks for more. s_ is a view, so the buffer must not change while the
// parser is in use.
class Parser {
 public:
  Parser(std::string_view buf, std::vector<InputEvent>& out, bool final, size_t& paste_scanned)
      : s_(buf), out_(out), final_(final), paste_scanned_(paste_scanned) {}

  // Returns how many bytes were consumed.
  size_t Run() {
    size_t i = 0;
    while (i < s_.size()) {
      unsigned char c = s_[i];
      size_t n;
      if (c == kEsc) {
        n = Escape(i);
      } else if (IsControl(c)) {
        out_.push_back(ControlKey(c));
        n = 1;
      } else {
        n = Text(i);
      }
      // Nothing behind an unfinished sequence is looked at, which keeps events in input order.
      if (n == kNeedMore) break;
      i += n;
    }
    return i;
  }

 private:
  // Gathers a run of characters into one event, up to a control byte or an incomplete character.
  // Complete characters before an incomplete one are delivered now; kNeedMore is returned only
  // when the run has nothing else.
  size_t Text(size_t i) {
    KeyMsg k;
    size_t j = i;
    while (j < s_.size()) {
      unsigned char c = s_[j];
      if (IsControl(c)) break;
      if (c >= 0x80 && Truncated(s_, j)) {
        if (!final_) break;
        k.text += "\xef\xbf\xbd";  // the rest of a character that never came
        j = s_.size();
        break;
      }
      j += AppendChar(s_, j, k.text);
    }
    if (j == i) return kNeedMore;
    if (!k.text.empty()) out_.push_back(std::move(k));
    return j - i;
  }

  size_t Escape(size_t i) {
    if (i + 1 >= s_.size()) {
      if (!final_) return kNeedMore;
      out_.push_back(Named(KeyType::kEsc));
      return 1;
    }
    unsigned char b = s_[i + 1];
    if (b == '[') return Csi(i);
    if (b == 'O') return Ss3(i);
    // Only the first ESC is consumed, since the second may start a sequence: ESC ESC [ A gives
    // esc, then up.
    if (b == kEsc) {
      out_.push_back(Named(KeyType::kEsc));
      return 1;
    }
    // ESC before a control byte is that key with alt: ESC 0x7f gives alt+backspace.
    if (IsControl(b)) {
      KeyMsg k = ControlKey(b);
      k.alt = true;
      out_.push_back(std::move(k));
      return 2;
    }
    if (b >= 0x80 && Truncated(s_, i + 1) && !final_) return kNeedMore;
    KeyMsg k;
    k.alt = true;
    size_t len = AppendChar(s_, i + 1, k.text);
    if (!k.text.empty()) out_.push_back(std::move(k));
    return 1 + len;
  }

  // Fallback for an ESC pair that starts no known sequence. It consumes just the two bytes, so the
  // rest is parsed afresh: ESC O x gives alt+O, then "x".
  size_t AltChar(char c) {
    KeyMsg k;
    k.alt = true;
    k.text = std::string(1, c);
    out_.push_back(std::move(k));
    return 2;
  }

  size_t Ss3(size_t i) {
    if (i + 2 >= s_.size()) {
      if (!final_) return kNeedMore;
      return AltChar('O');
    }
    KeyMsg k;
    if (!LetterKey(s_[i + 2], k)) return AltChar('O');
    out_.push_back(std::move(k));
    return 3;
  }

  // Splits a sequence into parameter bytes, intermediate bytes and a final byte. Example: ESC [ 1
  // ; 5 A has the parameters "1;5" and the final byte A, consumes 6 bytes and yields ctrl+up.
  // Well-formed sequences that name no key are consumed without an event, so their bytes never
  // show up as typed text.
  size_t Csi(size_t i) {
    size_t j = i + 2;
    if (j >= s_.size()) return final_ ? AltChar('[') : kNeedMore;
    // Must come before the general scan, which would take this M as the final byte and leave the
    // three data bytes to be read as text.
    if (s_[j] == 'M') return X10Mouse(i);
    size_t params_end = j;
    while (params_end < s_.size() && s_[params_end] >= 0x30 && s_[params_end] <= 0x3f) ++params_end;
    size_t k = params_end;
    while (k < s_.size() && s_[k] >= 0x20 && s_[k] <= 0x2f) ++k;
    // Tested before the end-of-buffer check, so an overlong sequence is given up instead of held.
    if (k - i > kMaxCsi) return AltChar('[');
    if (k >= s_.size()) return final_ ? AltChar('[') : kNeedMore;
    unsigned char fin = s_[k];
    if (fin < 0x40 || fin > 0x7e) return AltChar('[');
    size_t len = k + 1 - i;
    std::string_view params = s_.substr(j, params_end - j);
    bool intermediates = k != params_end;
    if (intermediates) return len;  // no key uses them
    if (params == "200" && fin == '~') return Paste(i, len);
    if (!params.empty() && params[0] == '<') {
      if (fin == 'M' || fin == 'm') SgrMouse(params.substr(1), fin == 'm');
      return len;
    }
    if (!params.empty() && params[0] >= 0x3c) return len;  // private sequences: replies, not keys
    CsiKey(params, fin);
    return len;
  }

  // The second parameter holds the modifiers: "3;5" with '~' is ctrl+delete, while a plain "3"
  // leaves mod at 0. Returning without an event drops the sequence, as Csi counts its bytes as
  // consumed anyway.
  void CsiKey(std::string_view params, unsigned char fin) {
    int nums[2] = {0, 0};
    int count = ParseParams(params, nums, 2);
    if (count < 0) return;
    KeyMsg k;
    int mod = count >= 2 ? nums[1] : 0;
    switch (fin) {
      case 'Z':
        k.type = KeyType::kTab;
        k.shift = true;
        out_.push_back(std::move(k));
        return;
      case '~':
        if (!TildeKey(nums[0], k)) return;
        break;
      default:
        // Focus reports and other sequences that are not keys end here.
        if (!LetterKey(static_cast<char>(fin), k)) return;
    }
    ApplyModifier(k, mod);
    out_.push_back(std::move(k));
  }

  // The keys that SS3 and CSI sequences name by their final letter: arrows, Home, End, F1-F4.
  static bool LetterKey(char c, KeyMsg& k) {
    switch (c) {
      case 'A': k.type = KeyType::kUp; return true;
      case 'B': k.type = KeyType::kDown; return true;
      case 'C': k.type = KeyType::kRight; return true;
      case 'D': k.type = KeyType::kLeft; return true;
      case 'H': k.type = KeyType::kHome; return true;
      case 'F': k.type = KeyType::kEnd; return true;
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        k.type = KeyType::kFunction;
        // P to S are consecutive letters, so 'R' gives 3.
        k.fn = c - 'P' + 1;
        return true;
      default: return false;
    }
  }

  static bool TildeKey(int code, KeyMsg& k) {
    switch (code) {
      case 1:
      case 7: k.type = KeyType::kHome; return true;
      case 2: k.type = KeyType::kInsert; return true;
      case 3: k.type = KeyType::kDelete; return true;
      case 4:
      case 8: k.type = KeyType::kEnd; return true;
      case 5: k.type = KeyType::kPgUp; return true;
      case 6: k.type = KeyType::kPgDown; return true;
      default: break;
    }
    // The codes skip 16, 22, 27 and 30, so no single subtraction gives the key number.
    static constexpr struct {
      int code, fn;
    } kFunctions[] = {{11, 1},  {12, 2},  {13, 3},  {14, 4},  {15, 5},  {17, 6},  {18, 7},
                      {19, 8},  {20, 9},  {21, 10}, {23, 11}, {24, 12}, {25, 13}, {26, 14},
                      {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20}};
    for (const auto& f : kFunctions) {
      if (f.code == code) {
        k.type = KeyType::kFunction;
        k.fn = f.fn;
        return true;
      }
    }
    return false;
  }

  // Coordinates arrive 1-based and are stored 0-based: "0;5;3" is the left button at x 4, y 2. A 0
  // is held at 0 instead of going negative, and a report without exactly three fields is dropped.
  void SgrMouse(std::string_view params, bool release) {
    int nums[3] = {0, 0, 0};
    if (ParseParams(params, nums, 3) != 3) return;
    MouseMsg m = DecodeMouseButtons(nums[0], release);
    m.x = nums[1] > 0 ? nums[1] - 1 : 0;
    m.y = nums[2] > 0 ? nums[2] - 1 : 0;
    out_.emplace_back(std::in_place_type<MouseMsg>, m);
  }

  // ESC [ M b x y: three raw bytes, each offset by 32 (coordinates 1-based).
  size_t X10Mouse(size_t i) {
    if (i + 6 > s_.size()) return final_ ? AltChar('[') : kNeedMore;
    // 33 removes both the offset of 32 and the 1-based start. Example: the bytes 32, 33, 33 are a
    // left press at 0, 0, and a first byte of 35 gives 3, a release. A first byte below 32 yields
    // no event, but all six bytes are consumed.
    int b = static_cast<unsigned char>(s_[i + 3]) - 32;
    int x = static_cast<unsigned char>(s_[i + 4]) - 33;
    int y = static_cast<unsigned char>(s_[i + 5]) - 33;
    if (b >= 0) {
      MouseMsg m = DecodeMouseButtons(b, false);
      m.x = x > 0 ? x : 0;
      m.y = y > 0 ? y : 0;
      out_.emplace_back(std::in_place_type<MouseMsg>, m);
    }
    return 6;
  }

  // The paste waits for its end marker, however long that takes.
  size_t Paste(size_t i, size_t start_len) {
    size_t body = i + start_len;
    // paste_scanned_ counts from the opening ESC, not from the buffer start, so it stays valid
    // after Decode erases the bytes before the paste. The max keeps the first search behind the
    // opening marker.
    size_t end = s_.find(kPasteEnd, i + std::max(start_len, paste_scanned_));
    if (end == std::string_view::npos) {
      // Remember how far the marker is known to be absent, so a long paste is scanned once.
      size_t tail = s_.size() - i;
      // The last five bytes may be the beginning of the six-byte end marker, so they are searched
      // again. With a tail of 100 bytes the next search starts at 95.
      paste_scanned_ = tail >= kPasteEnd.size() ? tail - kPasteEnd.size() + 1 : 0;
      return kNeedMore;
    }
    // Cleared so that the next paste is searched from its own start.
    paste_scanned_ = 0;
    KeyMsg k;
    k.paste = true;
    k.text = NormalizePaste(s_.substr(body, end - body));
    if (!k.text.empty()) out_.push_back(std::move(k));
    return end + kPasteEnd.size() - i;
  }

  std::string_view s_;
  std::vector<InputEvent>& out_;
  bool final_;
  size_t& paste_scanned_;
};

}  // namespace

std::vector<InputEvent> InputDecoder::Feed(std::string_view bytes, InputClock::time_point now) {
  buf_.append(bytes);
  // Each read restarts the wait, even when the sequence stays incomplete.
  last_read_ = now;
  std::vector<InputEvent> out;
  Decode(out, false);
  return out;
}

// Before the deadline, or without one, this returns an empty list and changes nothing.
std::vector<InputEvent> InputDecoder::Expire(InputClock::time_point now) {
  std::vector<InputEvent> out;
  auto deadline = Deadline();
  if (deadline && now >= *deadline) Decode(out, true);
  return out;
}

std::optional<InputClock::time_point> InputDecoder::Deadline() const {
  // Looking at the front is enough, because Decode has erased everything before an open paste.
  if (buf_.empty() || buf_.starts_with(kPasteStart)) return std::nullopt;
  return last_read_ + esc_timeout_;
}

void InputDecoder::Decode(std::vector<InputEvent>& out, bool final) {
  // The parser is gone when this statement ends, so the erase cannot disturb its view; events own
  // copies of their text.
  size_t used = Parser(buf_, out, final, paste_scanned_).Run();
  buf_.erase(0, used);
}

}  // namespace zumira::term
