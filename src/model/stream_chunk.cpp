// The fast decoder of stream events: a single pass over the payload that validates it as JSON,
// decodes only the members the assembler reads and skips everything else without building a tree.
#include "model/stream_chunk.h"

#include <array>

#include "base/json_scan.h"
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

// Outcome of reading one value: kMismatch means valid JSON of the wrong type (already consumed).
enum class Res { kOk, kMismatch, kSyntax };

// How a member name matched a field.
enum class Match : uint8_t { kNone, kFold, kExact };

Match MatchName(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return Match::kNone;
  if (key == name) return Match::kExact;
  return base::EqualFoldASCII(key, name) ? Match::kFold : Match::kNone;
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool duplicates() const { return dup_; }

  void SkipBOM() {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  }

  bool AtEndAfterWS() {
    SkipWS();
    return AtEnd();
  }

  Res Top(streamChunk& out) {
    SkipWS();
    if (AtEnd()) return Res::kSyntax;
    if (Peek() == 'n') return Null();
    if (Peek() != '{') return Mismatched();
    static constexpr std::array<std::string_view, 1> kNames{"choices"};
    return Record(kNames, [&](size_t) {
      out.Choices = 0;
      Reset(out.Delta);
      return Choices(out);
    });
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return s_[i_]; }
  void SkipWS() { i_ = base::SkipJsonSpace(s_, i_); }
  // Moves to `next`, a position from the scanning kit: Syntax when that failed.
  Res Advance(size_t next) {
    if (next == base::kJsonBad) return Res::kSyntax;
    i_ = next;
    return Res::kOk;
  }

  Res Null() { return s_.substr(i_).starts_with("null") ? Advance(i_ + 4) : Res::kSyntax; }

  // Consumes a value of an unexpected type and reports Mismatch (or Syntax when it is not JSON).
  Res Mismatched() { return SkipValue() == Res::kOk ? Res::kMismatch : Res::kSyntax; }

  // Validates and consumes any value, at any depth.
  Res SkipValue() { return Advance(base::SkipJsonValue(s_, i_)); }

  // Reads a string at the quote; appends its decoded text to out when given.
  Res String(std::string* out) { return Advance(base::ScanJsonString(s_, i_, out)); }

  // Reads a member name at the quote: a view into the payload when it has no escapes.
  bool Key(std::string_view& key) {
    size_t q = base::PlainJsonTextEnd(s_, i_ + 1);
    if (q < s_.size() && s_[q] == '"') {
      key = s_.substr(i_ + 1, q - i_ - 1);
      i_ = q + 1;
      return true;
    }
    key_buf_.clear();
    if (String(&key_buf_) != Res::kOk) return false;
    key = key_buf_;
    return true;
  }

  // Reads an object whose members named in `names` are decoded by field(i); a field seen again
  // under an equal or better match (exact over folded) replaces the earlier one, which field()
  // must reset. Other members are skipped.
  template <size_t N, class F>
  Res Record(const std::array<std::string_view, N>& names, F&& field) {
    struct Slot {
      Match match = Match::kNone;
      bool bad = false;
    };
    std::array<Slot, N> slots{};
    ++i_;  // '{'
    SkipWS();
    if (!AtEnd() && Peek() == '}') {
      ++i_;
      return Res::kOk;
    }
    for (;;) {
      SkipWS();
      if (AtEnd() || Peek() != '"') return Res::kSyntax;
      std::string_view key;
      if (!Key(key)) return Res::kSyntax;
      size_t idx = N;
      Match m = Match::kNone;
      for (size_t i = 0; i < N; ++i) {
        m = MatchName(key, names[i]);
        if (m != Match::kNone) {
          idx = i;
          break;
        }
      }
      SkipWS();
      if (AtEnd() || Peek() != ':') return Res::kSyntax;
      ++i_;
      if (idx < N && slots[idx].match != Match::kNone) dup_ = true;
      if (idx == N || m < slots[idx].match) {
        if (SkipValue() != Res::kOk) return Res::kSyntax;
      } else {
        slots[idx].match = m;
        SkipWS();
        if (AtEnd()) return Res::kSyntax;
        Res r = field(idx);
        if (r == Res::kSyntax) return r;
        slots[idx].bad = r == Res::kMismatch;
      }
      SkipWS();
      if (AtEnd()) return Res::kSyntax;
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() == '}') {
        ++i_;
        break;
      }
      return Res::kSyntax;
    }
    for (const auto& s : slots) {
      if (s.bad) return Res::kMismatch;
    }
    return Res::kOk;
  }

  // Reads an array, calling element(i) at each element's first byte.
  template <class F>
  Res Array(F&& element) {
    ++i_;  // '['
    SkipWS();
    if (!AtEnd() && Peek() == ']') {
      ++i_;
      return Res::kOk;
    }
    bool bad = false;
    for (size_t i = 0;; ++i) {
      SkipWS();
      if (AtEnd()) return Res::kSyntax;
      Res r = element(i);
      if (r == Res::kSyntax) return r;
      bad = bad || r == Res::kMismatch;
      SkipWS();
      if (AtEnd()) return Res::kSyntax;
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() == ']') {
        ++i_;
        break;
      }
      return Res::kSyntax;
    }
    return bad ? Res::kMismatch : Res::kOk;
  }

  // The value at the current position (white space skipped) as a string or null.
  Res StringField(std::string* out) {
    if (Peek() == '"') return String(out);
    if (Peek() == 'n') return Null();
    return Mismatched();
  }

  Res IntField(std::optional<int64_t>* out) {
    if (Peek() == 'n') return Null();
    if (Peek() != '-' && (Peek() < '0' || Peek() > '9')) return Mismatched();
    base::JsonNumber number;
    if (Advance(base::ScanJsonNumber(s_, i_, &number)) != Res::kOk) return Res::kSyntax;
    if (!number.is_int64) return Res::kMismatch;
    if (out) *out = number.int64;
    return Res::kOk;
  }

  Res Choices(streamChunk& out) {
    if (Peek() == 'n') return Null();
    if (Peek() != '[') return Mismatched();
    size_t count = 0;
    Res r = Array([&](size_t i) {
      ++count;
      return Choice(i == 0 ? &out.Delta : nullptr);
    });
    out.Choices = count;
    return r;
  }

  Res Choice(streamDelta* out) {
    if (Peek() == 'n') return Null();
    if (Peek() != '{') return Mismatched();
    static constexpr std::array<std::string_view, 2> kNames{"delta", "finish_reason"};
    return Record(kNames, [&](size_t i) {
      if (i == 1) return StringField(nullptr);
      if (out) Reset(*out);
      return Delta(out);
    });
  }

  Res Delta(streamDelta* out) {
    if (Peek() == 'n') return Null();
    if (Peek() != '{') return Mismatched();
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
    if (Peek() == 'n') return Null();
    if (Peek() != '[') return Mismatched();
    return Array([&](size_t) {
      if (!out) return ToolCall(nullptr);
      out->emplace_back();
      return ToolCall(&out->back());
    });
  }

  Res ToolCall(streamToolCallDelta* out) {
    if (Peek() == 'n') return Null();
    if (Peek() != '{') return Mismatched();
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
    if (Peek() == 'n') return Null();
    if (Peek() != '{') return Mismatched();
    static constexpr std::array<std::string_view, 2> kNames{"name", "arguments"};
    return Record(kNames, [&](size_t i) {
      std::string* field = out ? (i == 0 ? &out->Name : &out->Arguments) : nullptr;
      if (field) field->clear();
      return StringField(field);
    });
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string key_buf_;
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
  return r == Res::kOk && s.AtEndAfterWS();
}

}  // namespace zumira::model
