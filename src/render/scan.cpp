// Finding JSON arrays of objects inside free text in one pass.
//
// An array of objects starts at a "[" exactly when a valid JSON array begins there; it then ends
// at the bracket that returns the bracket depth to zero, strings skipped. So instead of walking
// to the closing bracket and parsing the span for every "[", each container ("[" or "{") is
// validated once, from its own start, and the outcome is remembered: a container met again inside
// another is skipped in one step. Every byte is then looked at a bounded number of times.
//
// The validator accepts exactly what the JSON parser accepts, reading strings, numbers and
// literals with the JSON scanning kit of base.
#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "base/json_scan.h"
#include "render/internal.h"

namespace zumira::render {
namespace {

// What is remembered of a container found valid (and no deeper than base::kMaxJsonTableDepth).
struct Valid {
  uint32_t end = 0;          // just past the closing bracket
  uint8_t depth = 0;         // nesting of [ and {, itself included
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
  kFirstValue,  // array: just after "["
  kValue,       // array after ",", object after ":"
  kCommaOrClose,
  kFirstKey,  // object: just after "{"
  kKey,       // object after ","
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

}  // namespace

// The open containers of one validation, at most kMaxJsonTableDepth of them: when one more opens,
// the outermost is dropped.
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
  std::array<Frame, base::kMaxJsonTableDepth> frames_;
  size_t head_ = 0, size_ = 0;
};
static_assert(base::kMaxJsonTableDepth <= UINT8_MAX, "Valid::depth holds the depth of a table");

// A container nested deeper than kMaxJsonTableDepth can never be drawn, and neither can anything
// around it, so it counts as invalid: validation never keeps more than kMaxJsonTableDepth frames.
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

namespace {

// One validation: a walk over the tokens of a container with its open containers on a stack.
// Each step reads the token the innermost container expects next and returns the position after
// it, or kJsonBad when the text is not valid there.
class Validation {
 public:
  explicit Validation(JsonArrayScanner::Impl& scanner) : scanner_(scanner), s_(scanner.text) {}

  bool Done() const { return stack_.Empty(); }
  void Open(size_t pos) {
    bool array = s_[pos] == '[';
    if (stack_.Full()) scanner_.MarkInvalid(stack_.PopFront().pos);  // it would enclose more than the limit
    stack_.Push({static_cast<uint32_t>(pos), array, array ? Phase::kFirstValue : Phase::kFirstKey});
  }
  // Every container still open is invalid.
  void Fail() {
    while (!stack_.Empty()) scanner_.MarkInvalid(stack_.PopFront().pos);
  }

  size_t Step(size_t i) {
    Frame& f = stack_.Back();
    switch (f.phase) {
      case Phase::kFirstValue:
      case Phase::kValue:
        if (f.phase == Phase::kFirstValue && s_[i] == ']') break;
        return Value(i);
      case Phase::kFirstKey:
      case Phase::kKey:
        if (f.phase == Phase::kFirstKey && s_[i] == '}') break;
        return Key(i);
      case Phase::kColon:
        if (s_[i] != ':') return base::kJsonBad;
        f.phase = Phase::kValue;
        return i + 1;
      case Phase::kCommaOrClose:
        if (s_[i] != ',') break;
        f.phase = f.array ? Phase::kValue : Phase::kKey;
        return i + 1;
    }
    return Close(i);  // an empty container, or the end of one
  }

 private:
  // A value: a container already known is one step, a new one is entered.
  size_t Value(size_t i) {
    char c = s_[i];
    if (c == '[' || c == '{') {
      if (scanner_.Invalid(i)) return base::kJsonBad;
      if (const Valid* known = scanner_.valid.Find(static_cast<uint32_t>(i))) {
        TookValue(c == '{', known->depth);
        return known->end;
      }
      Open(i);
      return i + 1;
    }
    size_t next = base::ScanJsonScalar(s_, i);
    if (next != base::kJsonBad) TookValue(/*object_like=*/c == 'n', 0);
    return next;
  }

  // A member name; its colon is the next step.
  size_t Key(size_t i) {
    if (s_[i] != '"') return base::kJsonBad;
    stack_.Back().phase = Phase::kColon;
    return base::ScanJsonString(s_, i);
  }

  // The closing bracket of the innermost container: it is valid, and one value of the next.
  size_t Close(size_t i) {
    Frame f = stack_.Back();
    if (s_[i] != (f.array ? ']' : '}')) return base::kJsonBad;
    size_t depth = f.child_depth + 1u;
    if (depth > base::kMaxJsonTableDepth) return base::kJsonBad;  // too deep, and so is everything around it
    scanner_.valid.Insert(
        f.pos, {static_cast<uint32_t>(i + 1), static_cast<uint8_t>(depth), f.array && f.any && f.all_objects});
    stack_.PopBack();
    // With the stack empty the walk is done (or the rest belongs to a container dropped as too deep).
    if (!stack_.Empty()) TookValue(!f.array, static_cast<uint8_t>(depth));
    return i + 1;
  }

  // A value (of the given kind and depth) has been read in the innermost container.
  void TookValue(bool object_like, uint8_t depth) {
    Frame& f = stack_.Back();
    f.any = true;
    f.all_objects = f.all_objects && object_like;
    f.child_depth = std::max(f.child_depth, depth);
    f.phase = Phase::kCommaOrClose;
  }

  JsonArrayScanner::Impl& scanner_;
  std::string_view s_;
  FrameStack stack_;
};

}  // namespace

// Validates the container at text[start] and every container inside it that is not yet known.
void JsonArrayScanner::Impl::Validate(size_t start) {
  Validation walk(*this);
  walk.Open(start);
  for (size_t i = start + 1; !walk.Done();) {
    i = base::SkipJsonSpace(text, i);
    if (i >= text.size()) return walk.Fail();
    i = walk.Step(i);
    if (i == base::kJsonBad) return walk.Fail();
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
    size_t k = base::SkipJsonSpace(s, start + 1);
    if (k >= s.size() || (s[k] != '{' && s[k] != 'n')) return std::nullopt;
    impl_->Validate(start);
    v = impl_->valid.Find(static_cast<uint32_t>(start));
  }
  if (!v || !v->object_rows) return std::nullopt;
  return v->end;
}

std::optional<ObjectRows> scanJSONArray(JsonArrayScanner& scanner, std::string_view text, size_t start, size_t* end) {
  auto stop = scanner.ObjectArrayEnd(start);
  if (!stop) return std::nullopt;
  auto rows = parseObjectRows(text.substr(start, *stop - start));
  if (rows && end) *end = *stop;
  return rows;
}

}  // namespace zumira::render
