// The fast decoder of stream events: a single pass over the payload that validates it as JSON,
// decodes only the members the assembler reads and skips everything else without building a tree.
#include "model/stream_chunk.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "base/strings.h"

namespace zumira::model {

namespace {

// Empties a delta, keeping the strings' capacity.
void Reset(streamDelta& d) {
  d.Role.clear();
  d.Content.clear();
  d.ReasoningContent.clear();
  d.ToolCalls.clear();
}

// Outcome of reading one value: Mismatch means valid JSON of the wrong type (already consumed).
enum class Res { Ok, Mismatch, Syntax };

// How a member name matched a field.
enum class Match : uint8_t { None, Fold, Exact };

Match MatchName(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return Match::None;
  if (key == name) return Match::Exact;
  return base::EqualFoldASCII(key, name) ? Match::Fold : Match::None;
}

// Length of the well-formed UTF-8 sequence (RFC 3629) starting at a non-ASCII byte, 0 if invalid.
inline size_t Utf8SeqLen(const unsigned char* p, const unsigned char* end) {
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  unsigned char c = p[0];
  size_t left = static_cast<size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int HexVal(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number token converts to a finite double (the generic parser rejects the others).
bool FiniteDouble(const char* b, const char* e) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char small[64];
  std::string big;
  const char* text;
  size_t n = static_cast<size_t>(e - b);
  if (n < sizeof small) {
    std::memcpy(small, b, n);
    small[n] = '\0';
    text = small;
  } else {
    big.assign(b, e);
    text = big.c_str();
  }
  return std::isfinite(strtod_l(text, nullptr, c_locale));
}

class Scanner {
 public:
  explicit Scanner(std::string_view s)
      : p_(reinterpret_cast<const unsigned char*>(s.data())), end_(p_ + s.size()) {}

  bool duplicates() const { return dup_; }

  void SkipBOM() {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
  }

  bool AtEndAfterWS() {
    SkipWS();
    return p_ == end_;
  }

  Res Top(streamChunk& out) {
    SkipWS();
    if (p_ == end_) return Res::Syntax;
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '{') return Mismatched();
    static constexpr std::array<std::string_view, 1> kNames{"choices"};
    return Record(kNames, [&](size_t) {
      out.Choices = 0;
      Reset(out.Delta);
      return Choices(out);
    });
  }

 private:
  void SkipWS() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // Consumes a value of an unexpected type and reports Mismatch (or Syntax when it is not JSON).
  Res Mismatched() { return SkipValue() == Res::Ok ? Res::Mismatch : Res::Syntax; }

  // Reads a string at p_ (which is '"'); appends its decoded text to out when given.
  Res String(std::string* out) {
    ++p_;
    const unsigned char* run = p_;
    for (;;) {
      while (p_ < end_) {
        unsigned char c = *p_;
        if (c < 0x80) {
          if (c == '"' || c == '\\' || c < 0x20) break;
          ++p_;
        } else {
          size_t n = Utf8SeqLen(p_, end_);
          if (n == 0) return Res::Syntax;
          p_ += n;
        }
      }
      if (out) out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (p_ == end_ || *p_ < 0x20) return Res::Syntax;
      if (*p_ == '"') {
        ++p_;
        return Res::Ok;
      }
      ++p_;  // backslash
      if (p_ == end_) return Res::Syntax;
      char esc;
      switch (*p_++) {
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        case '/': esc = '/'; break;
        case 'b': esc = '\b'; break;
        case 'f': esc = '\f'; break;
        case 'n': esc = '\n'; break;
        case 'r': esc = '\r'; break;
        case 't': esc = '\t'; break;
        case 'u': {
          int cp = Hex4();
          if (cp < 0) return Res::Syntax;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Res::Syntax;
            p_ += 2;
            int lo = Hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) return Res::Syntax;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Res::Syntax;
          }
          if (out) base::AppendRune(*out, static_cast<char32_t>(cp));
          run = p_;
          continue;
        }
        default: return Res::Syntax;
      }
      if (out) out->push_back(esc);
      run = p_;
    }
  }

  int Hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = HexVal(p_[i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    p_ += 4;
    return v;
  }

  // Reads a number; sets is_int and value when it is an integer within int64.
  Res Number(bool& is_int, int64_t& value) {
    const unsigned char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
      neg = true;
      ++p_;
    }
    if (p_ == end_) return Res::Syntax;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    } else {
      return Res::Syntax;
    }
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return Res::Syntax;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      fraction = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return Res::Syntax;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      fraction = true;
    }
    is_int = false;
    const char* b = reinterpret_cast<const char*>(start);
    const char* e = reinterpret_cast<const char*>(p_);
    if (!fraction) {
      // Accumulate with overflow checks: int64 when it fits, else unsigned or double as the
      // generic parser would classify it.
      const unsigned char* d = start + (neg ? 1 : 0);
      uint64_t mag = 0;
      bool overflow = false;
      for (; d < p_; ++d) {
        uint64_t digit = *d - '0';
        if (mag > (UINT64_MAX - digit) / 10) {
          overflow = true;
          break;
        }
        mag = mag * 10 + digit;
      }
      if (!overflow) {
        if (neg && mag <= static_cast<uint64_t>(INT64_MAX) + 1) {
          is_int = true;
          value = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
          return Res::Ok;
        }
        if (!neg) {
          if (mag <= static_cast<uint64_t>(INT64_MAX)) {
            is_int = true;
            value = static_cast<int64_t>(mag);
          }
          return Res::Ok;  // an unsigned beyond int64: valid, but not an int64
        }
      }
    }
    return FiniteDouble(b, e) ? Res::Ok : Res::Syntax;
  }

  // Validates and consumes any value, without recursion.
  Res SkipValue() {
    stack_.clear();
    for (;;) {
      // One value.
      SkipWS();
      if (p_ == end_) return Res::Syntax;
      unsigned char c = *p_;
      bool opened = false;
      if (c == '{' || c == '[') {
        ++p_;
        SkipWS();
        unsigned char close = c == '{' ? '}' : ']';
        if (p_ < end_ && *p_ == close) {
          ++p_;
        } else {
          stack_.push_back(c);
          opened = true;
          if (c == '{' && !MemberKey()) return Res::Syntax;
        }
      } else if (c == '"') {
        if (String(nullptr) != Res::Ok) return Res::Syntax;
      } else if (c == 't') {
        if (!Literal("true")) return Res::Syntax;
      } else if (c == 'f') {
        if (!Literal("false")) return Res::Syntax;
      } else if (c == 'n') {
        if (!Literal("null")) return Res::Syntax;
      } else if (c == '-' || IsDigit(c)) {
        bool is_int;
        int64_t v;
        if (Number(is_int, v) != Res::Ok) return Res::Syntax;
      } else {
        return Res::Syntax;
      }
      if (opened) continue;
      // After a value: close containers until one wants another element.
      for (;;) {
        if (stack_.empty()) return Res::Ok;
        SkipWS();
        if (p_ == end_) return Res::Syntax;
        unsigned char top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          if (top == '{' && !MemberKey()) return Res::Syntax;
          break;
        }
        if (*p_ == (top == '{' ? '}' : ']')) {
          ++p_;
          stack_.pop_back();
          continue;
        }
        return Res::Syntax;
      }
    }
  }

  // Inside a skipped object: a member name and its colon.
  bool MemberKey() {
    SkipWS();
    if (p_ == end_ || *p_ != '"' || String(nullptr) != Res::Ok) return false;
    SkipWS();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // Reads a member name at p_ ('"'): a view into the payload when it has no escapes.
  bool Key(std::string_view& key) {
    const unsigned char* b = p_ + 1;
    const unsigned char* q = b;
    while (q < end_ && *q != '"' && *q != '\\' && *q >= 0x20 && *q < 0x80) ++q;
    if (q < end_ && *q == '"') {
      key = std::string_view(reinterpret_cast<const char*>(b), static_cast<size_t>(q - b));
      p_ = q + 1;
      return true;
    }
    key_buf_.clear();
    if (String(&key_buf_) != Res::Ok) return false;
    key = key_buf_;
    return true;
  }

  // Reads an object whose members named in `names` are decoded by field(i); a field seen again
  // under an equal or better match (exact over folded) replaces the earlier one, which field()
  // must reset. Other members are skipped.
  template <size_t N, class F>
  Res Record(const std::array<std::string_view, N>& names, F&& field) {
    struct Slot {
      Match match = Match::None;
      bool bad = false;
    };
    std::array<Slot, N> slots{};
    ++p_;  // '{'
    SkipWS();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return Res::Ok;
    }
    for (;;) {
      SkipWS();
      if (p_ == end_ || *p_ != '"') return Res::Syntax;
      std::string_view key;
      if (!Key(key)) return Res::Syntax;
      size_t idx = N;
      Match m = Match::None;
      for (size_t i = 0; i < N; ++i) {
        m = MatchName(key, names[i]);
        if (m != Match::None) {
          idx = i;
          break;
        }
      }
      SkipWS();
      if (p_ == end_ || *p_ != ':') return Res::Syntax;
      ++p_;
      if (idx < N && slots[idx].match != Match::None) dup_ = true;
      if (idx == N || m < slots[idx].match) {
        if (SkipValue() != Res::Ok) return Res::Syntax;
      } else {
        slots[idx].match = m;
        SkipWS();
        if (p_ == end_) return Res::Syntax;
        Res r = field(idx);
        if (r == Res::Syntax) return r;
        slots[idx].bad = r == Res::Mismatch;
      }
      SkipWS();
      if (p_ == end_) return Res::Syntax;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return Res::Syntax;
    }
    for (const auto& s : slots) {
      if (s.bad) return Res::Mismatch;
    }
    return Res::Ok;
  }

  // Reads an array, calling element(i) at each element's first byte.
  template <class F>
  Res Array(F&& element) {
    ++p_;  // '['
    SkipWS();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return Res::Ok;
    }
    bool bad = false;
    for (size_t i = 0;; ++i) {
      SkipWS();
      if (p_ == end_) return Res::Syntax;
      Res r = element(i);
      if (r == Res::Syntax) return r;
      bad = bad || r == Res::Mismatch;
      SkipWS();
      if (p_ == end_) return Res::Syntax;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return Res::Syntax;
    }
    return bad ? Res::Mismatch : Res::Ok;
  }

  // The value at p_ (white space skipped) as a string or null.
  Res StringField(std::string* out) {
    if (*p_ == '"') return String(out);
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    return Mismatched();
  }

  Res IntField(std::optional<int64_t>* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '-' && !IsDigit(*p_)) return Mismatched();
    bool is_int = false;
    int64_t v = 0;
    if (Number(is_int, v) != Res::Ok) return Res::Syntax;
    if (!is_int) return Res::Mismatch;
    if (out) *out = v;
    return Res::Ok;
  }

  Res Choices(streamChunk& out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '[') return Mismatched();
    size_t count = 0;
    Res r = Array([&](size_t i) {
      ++count;
      return Choice(i == 0 ? &out.Delta : nullptr);
    });
    out.Choices = count;
    return r;
  }

  Res Choice(streamDelta* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '{') return Mismatched();
    static constexpr std::array<std::string_view, 2> kNames{"delta", "finish_reason"};
    return Record(kNames, [&](size_t i) {
      if (i == 1) return StringField(nullptr);
      if (out) Reset(*out);
      return Delta(out);
    });
  }

  Res Delta(streamDelta* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '{') return Mismatched();
    static constexpr std::array<std::string_view, 4> kNames{"reasoning_content", "content", "role", "tool_calls"};
    return Record(kNames, [&](size_t i) {
      std::string* field = nullptr;
      switch (i) {
        case 0: field = out ? &out->ReasoningContent : nullptr; break;
        case 1: field = out ? &out->Content : nullptr; break;
        case 2: field = out ? &out->Role : nullptr; break;
        default:
          if (out) out->ToolCalls.clear();
          return ToolCalls(out ? &out->ToolCalls : nullptr);
      }
      if (field) field->clear();
      return StringField(field);
    });
  }

  Res ToolCalls(std::vector<streamToolCallDelta>* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '[') return Mismatched();
    return Array([&](size_t) {
      if (!out) return ToolCall(nullptr);
      out->emplace_back();
      return ToolCall(&out->back());
    });
  }

  Res ToolCall(streamToolCallDelta* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '{') return Mismatched();
    static constexpr std::array<std::string_view, 4> kNames{"index", "id", "type", "function"};
    return Record(kNames, [&](size_t i) {
      switch (i) {
        case 0:
          if (out) out->Index.reset();
          return IntField(out ? &out->Index : nullptr);
        case 1:
          if (out) out->ID.clear();
          return StringField(out ? &out->ID : nullptr);
        case 2:
          if (out) out->Type.clear();
          return StringField(out ? &out->Type : nullptr);
        default:
          if (out) {
            out->Name.clear();
            out->Arguments.clear();
          }
          return Function(out);
      }
    });
  }

  Res Function(streamToolCallDelta* out) {
    if (*p_ == 'n') return Literal("null") ? Res::Ok : Res::Syntax;
    if (*p_ != '{') return Mismatched();
    static constexpr std::array<std::string_view, 2> kNames{"name", "arguments"};
    return Record(kNames, [&](size_t i) {
      std::string* field = out ? (i == 0 ? &out->Name : &out->Arguments) : nullptr;
      if (field) field->clear();
      return StringField(field);
    });
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::string key_buf_;
  std::vector<unsigned char> stack_;
  bool dup_ = false;
};

}  // namespace

void streamChunk::Clear() {
  Choices = 0;
  Reset(Delta);
  DuplicateMembers = false;
}

bool decodeStreamChunk(std::string_view payload, streamChunk& out) {
  out.Clear();
  Scanner s(payload);
  s.SkipBOM();
  Res r = s.Top(out);
  out.DuplicateMembers = s.duplicates();
  return r == Res::Ok && s.AtEndAfterWS();
}

}  // namespace zumira::model
