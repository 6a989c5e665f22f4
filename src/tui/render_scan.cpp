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
#include <charconv>
#include <cmath>
#include <limits>

#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

enum class Status : uint8_t { kUnknown, kValid, kInvalid };

struct Container {
  size_t end = 0;   // just past the closing bracket
  int depth = 0;    // nesting of [ and {, itself included
  Status status = Status::kUnknown;
  bool object_rows = false;  // a non-empty array whose elements are all objects or null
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
  size_t pos;
  bool array;
  Phase phase;
  bool all_objects = true;
  bool any = false;
  int child_depth = 0;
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

struct JsonArrayScanner::Impl {
  std::string_view text;
  std::vector<int32_t> slot;  // position -> index into containers, -1 when not yet seen
  std::vector<Container> containers;

  Container& At(size_t pos) {
    if (slot.empty()) slot.assign(text.size(), -1);
    if (slot[pos] < 0) {
      slot[pos] = static_cast<int32_t>(containers.size());
      containers.emplace_back();
    }
    return containers[static_cast<size_t>(slot[pos])];
  }

  void Validate(size_t start);
};

// Validates the container at text[start] and every container inside it that is not yet known.
void JsonArrayScanner::Impl::Validate(size_t start) {
  std::string_view s = text;
  std::vector<Frame> stack;
  stack.push_back({start, s[start] == '[', s[start] == '[' ? Phase::kFirstValue : Phase::kFirstKey});
  size_t i = start + 1;

  auto fail_all = [&] {
    for (const Frame& f : stack) At(f.pos).status = Status::kInvalid;
  };
  // A value (of the given kind and depth) has been read at the top frame.
  auto took_value = [&](bool object_like, int depth) {
    Frame& f = stack.back();
    f.any = true;
    f.all_objects = f.all_objects && object_like;
    f.child_depth = std::max(f.child_depth, depth);
    f.phase = Phase::kCommaOrClose;
  };

  while (true) {
    while (i < s.size() && IsJsonSpace(s[i])) ++i;
    if (i >= s.size()) return fail_all();
    Frame& f = stack.back();
    char c = s[i];
    switch (f.phase) {
      case Phase::kFirstValue:
      case Phase::kValue: {
        if (c == ']' && f.phase == Phase::kFirstValue) break;  // empty array: closed below
        if (c == '[' || c == '{') {
          Container& known = At(i);
          if (known.status == Status::kInvalid) return fail_all();
          if (known.status == Status::kValid) {
            took_value(c == '{', known.depth);
            i = known.end;
          } else {
            stack.push_back({i, c == '[', c == '[' ? Phase::kFirstValue : Phase::kFirstKey});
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
    Container& done = At(f.pos);
    done.status = Status::kValid;
    done.end = i + 1;
    done.depth = f.child_depth + 1;
    done.object_rows = f.array && f.any && f.all_objects;
    bool was_object = !f.array;
    int depth = done.depth;
    stack.pop_back();
    ++i;
    if (stack.empty()) return;
    took_value(was_object, depth);
  }
}

JsonArrayScanner::JsonArrayScanner(std::string_view text) : impl_(new Impl{text, {}, {}}) {}
JsonArrayScanner::~JsonArrayScanner() { delete impl_; }

std::optional<size_t> JsonArrayScanner::ObjectArrayEnd(size_t start) {
  std::string_view s = impl_->text;
  if (start >= s.size() || s[start] != '[' || s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  if (impl_->At(start).status == Status::kUnknown) impl_->Validate(start);
  const Container& c = impl_->At(start);
  if (c.status != Status::kValid || !c.object_rows || c.depth > kMaxJsonDepth) return std::nullopt;
  return c.end;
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
