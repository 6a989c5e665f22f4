// Finding JSON arrays of objects inside free text in one pass.
//
// An array of objects starts at a "[" exactly when a valid JSON array begins there; it then ends
// at the bracket that returns the bracket depth to zero, strings skipped. So instead of walking
// to the closing bracket and parsing the span for every "[", each container ("[" or "{") is
// validated once, from its own start, and the outcome is remembered: a container met again inside
// another is skipped in one step. Every byte is then looked at a bounded number of times.
//
// The validator accepts exactly what the JSON parser accepts: strict grammar, well-formed UTF-8
// and no raw control characters in strings, paired surrogate escapes, numbers that do not
// overflow to infinity.
#include <algorithm>
#include <bit>
#include <charconv>
#include <array>
#include <cmath>
#include <limits>

#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

// What is remembered of a container found valid (and no deeper than kMaxJsonDepth).
struct Valid {
  uint32_t end = 0;      // just past the closing bracket
  uint8_t depth = 0;     // nesting of [ and {, itself included
  bool object_rows = false;  // a non-empty array whose elements are all objects or null
};

// Positions of valid containers, open addressing with linear probing.
class ValidMap {
 public:
  const Valid* Find(uint32_t pos) const {
    if (keys_.empty()) return nullptr;
    for (size_t i = Slot(pos);; i = (i + 1) & mask_) {
      if (keys_[i] == 0) return nullptr;
      if (keys_[i] == pos + 1) return &values_[i];
    }
  }
  void Insert(uint32_t pos, Valid v) {
    if ((size_ + 1) * 2 > keys_.size()) Grow();
    size_t i = Slot(pos);
    while (keys_[i] != 0) i = (i + 1) & mask_;
    keys_[i] = pos + 1;
    values_[i] = v;
    ++size_;
  }

 private:
  size_t Slot(uint32_t pos) const { return (static_cast<uint64_t>(pos) * 0x9E3779B97F4A7C15ull) >> shift_; }
  void Grow() {
    std::vector<uint32_t> keys = std::move(keys_);
    std::vector<Valid> values = std::move(values_);
    size_t cap = std::max<size_t>(64, keys.size() * 2);
    keys_.assign(cap, 0);
    values_.assign(cap, Valid{});
    mask_ = cap - 1;
    shift_ = 64 - std::countr_zero(cap);
    size_ = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != 0) Insert(keys[i] - 1, values[i]);
    }
  }

  std::vector<uint32_t> keys_;  // position + 1; 0 is free
  std::vector<Valid> values_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

enum class Phase : uint8_t {
  kFirstValue,     // array: just after "["
  kValue,          // array after ",", object after ":"
  kCommaOrClose,
  kFirstKey,       // object: just after "{"
  kKey,            // object after ","
  kColon,
};

struct Frame {
  uint32_t pos;
  bool array;
  Phase phase;
  bool all_objects = true;
  bool any = false;
  uint8_t child_depth = 0;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Hex4(std::string_view s, size_t i, int& out) {
  if (i + 4 > s.size()) return false;
  out = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = Hex(s[k]);
    if (h < 0) return false;
    out = out * 16 + h;
  }
  return true;
}

// The string starting at the quote s[i]; the position after its closing quote, or npos.
size_t ScanString(std::string_view s, size_t i) {
  for (++i; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    if (c < 0x20) return std::string_view::npos;
    if (c == '\\') {
      if (i + 1 >= s.size()) return std::string_view::npos;
      char e = s[i + 1];
      if (e == 'u') {
        int cp;
        if (!Hex4(s, i + 2, cp)) return std::string_view::npos;
        i += 6;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::string_view::npos;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          int low;
          if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u' || !Hex4(s, i + 2, low) || low < 0xDC00 ||
              low > 0xDFFF) {
            return std::string_view::npos;
          }
          i += 6;
        }
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return std::string_view::npos;
      }
      i += 2;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t r = base::DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) return std::string_view::npos;
    i += len;
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number token too large for a double (the parser refuses those; tiny ones become 0).
bool Overflows(std::string_view num) {
  double d;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
  if (ec != std::errc::result_out_of_range) return ec == std::errc() && std::isinf(d);
  // Decimal exponent of the first significant digit decides between overflow and underflow.
  size_t i = num.starts_with('-') ? 1 : 0;
  long long lead = -1, int_digits = 0, pos = 0;
  bool frac = false;
  long long exp = 0;
  for (; i < num.size(); ++i) {
    char c = num[i];
    if (c == '.') {
      frac = true;
    } else if (c == 'e' || c == 'E') {
      ++i;
      bool neg = i < num.size() && num[i] == '-';
      if (i < num.size() && (num[i] == '-' || num[i] == '+')) ++i;
      for (; i < num.size(); ++i) exp = std::min<long long>(exp * 10 + (num[i] - '0'), 1'000'000'000);
      if (neg) exp = -exp;
      break;
    } else {
      if (!frac) ++int_digits;
      if (lead < 0 && c != '0') lead = pos;
      ++pos;
    }
  }
  if (lead < 0) return false;
  return exp + (int_digits - 1 - lead) > 0;
}

// The number starting at s[i]; the position after it, or npos.
size_t ScanNumber(std::string_view s, size_t i) {
  size_t start = i;
  if (s[i] == '-') ++i;
  if (i >= s.size() || !IsDigit(s[i])) return std::string_view::npos;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !IsDigit(s[i])) return std::string_view::npos;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return std::string_view::npos;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (Overflows(s.substr(start, i - start))) return std::string_view::npos;
  return i;
}

}  // namespace

// The open containers of one validation, at most kMaxJsonDepth of them: when one more opens, the
// outermost is dropped.
class FrameStack {
 public:
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ == frames_.size(); }
  Frame& Back() { return frames_[(head_ + size_ - 1) % frames_.size()]; }
  void Push(const Frame& f) { frames_[(head_ + size_++) % frames_.size()] = f; }
  void PopBack() { --size_; }
  Frame PopFront() {
    Frame f = frames_[head_];
    head_ = (head_ + 1) % frames_.size();
    --size_;
    return f;
  }

 private:
  std::array<Frame, kMaxJsonDepth> frames_;
  size_t head_ = 0, size_ = 0;
};

// A container nested deeper than kMaxJsonDepth can never be drawn, and neither can anything
// around it, so it counts as invalid: validation never keeps more than kMaxJsonDepth frames.
struct JsonArrayScanner::Impl {
  std::string_view text;
  std::vector<uint64_t> invalid;  // one bit per position
  ValidMap valid;

  bool Invalid(size_t pos) const { return !invalid.empty() && (invalid[pos >> 6] >> (pos & 63) & 1); }
  void MarkInvalid(size_t pos) {
    if (invalid.empty()) invalid.assign(text.size() / 64 + 1, 0);
    invalid[pos >> 6] |= uint64_t{1} << (pos & 63);
  }

  void Validate(size_t start);
};

// Validates the container at text[start] and every container inside it that is not yet known.
void JsonArrayScanner::Impl::Validate(size_t start) {
  std::string_view s = text;
  FrameStack stack;
  auto push = [&](size_t pos) {
    bool array = s[pos] == '[';
    if (stack.Full()) MarkInvalid(stack.PopFront().pos);  // it would enclose more than the limit
    stack.Push({static_cast<uint32_t>(pos), array, array ? Phase::kFirstValue : Phase::kFirstKey});
  };
  auto fail_all = [&] {
    while (!stack.Empty()) MarkInvalid(stack.PopFront().pos);
  };
  // A value (of the given kind and depth) has been read at the top frame.
  auto took_value = [&](bool object_like, uint8_t depth) {
    Frame& f = stack.Back();
    f.any = true;
    f.all_objects = f.all_objects && object_like;
    f.child_depth = std::max(f.child_depth, depth);
    f.phase = Phase::kCommaOrClose;
  };

  push(start);
  size_t i = start + 1;
  while (true) {
    while (i < s.size() && IsJsonSpace(s[i])) ++i;
    if (i >= s.size()) return fail_all();
    Frame& f = stack.Back();
    char c = s[i];
    switch (f.phase) {
      case Phase::kFirstValue:
      case Phase::kValue: {
        if (c == ']' && f.phase == Phase::kFirstValue) break;  // empty array: closed below
        if (c == '[' || c == '{') {
          if (Invalid(i)) return fail_all();
          if (const Valid* known = valid.Find(static_cast<uint32_t>(i))) {
            took_value(c == '{', known->depth);
            i = known->end;
          } else {
            push(i);
            ++i;
          }
          continue;
        }
        size_t next;
        bool object_like = false;
        if (c == '"') {
          next = ScanString(s, i);
        } else if (c == '-' || IsDigit(c)) {
          next = ScanNumber(s, i);
        } else if (s.substr(i, 4) == "true") {
          next = i + 4;
        } else if (s.substr(i, 5) == "false") {
          next = i + 5;
        } else if (s.substr(i, 4) == "null") {
          next = i + 4;
          object_like = true;
        } else {
          return fail_all();
        }
        if (next == std::string_view::npos) return fail_all();
        took_value(object_like, 0);
        i = next;
        continue;
      }
      case Phase::kFirstKey:
      case Phase::kKey: {
        if (c == '}' && f.phase == Phase::kFirstKey) break;
        if (c != '"') return fail_all();
        size_t next = ScanString(s, i);
        if (next == std::string_view::npos) return fail_all();
        f.phase = Phase::kColon;
        i = next;
        continue;
      }
      case Phase::kColon:
        if (c != ':') return fail_all();
        f.phase = Phase::kValue;
        ++i;
        continue;
      case Phase::kCommaOrClose:
        if (c == ',') {
          f.phase = f.array ? Phase::kValue : Phase::kKey;
          ++i;
          continue;
        }
        break;
    }
    // Only a closing bracket of the right kind is left.
    if (c != (f.array ? ']' : '}')) return fail_all();
    int depth = f.child_depth + 1;
    if (depth > kMaxJsonDepth) return fail_all();  // too deep, and so is everything around it
    bool was_object = !f.array;
    valid.Insert(f.pos, {static_cast<uint32_t>(i + 1), static_cast<uint8_t>(depth), f.array && f.any && f.all_objects});
    stack.PopBack();
    ++i;
    if (stack.Empty()) return;  // done, or the rest belongs to a container dropped as too deep
    took_value(was_object, static_cast<uint8_t>(depth));
  }
}

JsonArrayScanner::JsonArrayScanner(std::string_view text) : impl_(new Impl{text, {}, {}}) {}
JsonArrayScanner::~JsonArrayScanner() { delete impl_; }

std::optional<size_t> JsonArrayScanner::ObjectArrayEnd(size_t start) {
  std::string_view s = impl_->text;
  if (start >= s.size() || s[start] != '[' || s.size() >= std::numeric_limits<uint32_t>::max()) return std::nullopt;
  const Valid* v = impl_->valid.Find(static_cast<uint32_t>(start));
  if (!v && !impl_->Invalid(start)) {
    // Only an array whose first element is an object or null can qualify.
    size_t k = start + 1;
    while (k < s.size() && IsJsonSpace(s[k])) ++k;
    if (k >= s.size() || (s[k] != '{' && s[k] != 'n')) return std::nullopt;
    impl_->Validate(start);
    v = impl_->valid.Find(static_cast<uint32_t>(start));
  }
  if (!v || !v->object_rows) return std::nullopt;
  return v->end;
}

size_t JsonContainerEnd(std::string_view text) {
  if (text.empty() || (text[0] != '[' && text[0] != '{') || text.size() >= std::numeric_limits<uint32_t>::max()) {
    return std::string_view::npos;
  }
  JsonArrayScanner::Impl impl{text, {}, {}};
  impl.Validate(0);
  const Valid* v = impl.valid.Find(0);
  return v ? v->end : std::string_view::npos;
}

std::optional<ObjectRows> scanJSONArray(JsonArrayScanner& scanner, std::string_view text, size_t start,
                                        size_t* end) {
  auto stop = scanner.ObjectArrayEnd(start);
  if (!stop) return std::nullopt;
  auto rows = parseObjectRows(text.substr(start, *stop - start));
  if (rows && end) *end = *stop;
  return rows;
}

}  // namespace zumira::tui
