// Error values: an immutable message plus the errors it wraps (none, one or several),
// searched as a whole tree by Is and As.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::base {

// Typed payload attached to an error node, found again with As<T>().
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message);
  Error(std::string message, std::vector<Error> wrapped);
  Error(std::string message, std::vector<Error> wrapped, std::shared_ptr<const ErrorDetail> detail);

  // A sentinel compares by identity: Is() finds exactly this value (or copies of it).
  static Error Sentinel(std::string message) { return Error(std::move(message)); }

  const std::string& message() const;
  const std::vector<Error>& wrapped() const;
  const ErrorDetail* detail() const;

  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
};

// Reports whether target (by identity) occurs anywhere in err's wrap tree, err included.
bool Is(const Error& err, const Error& target);

// The first detail of type T in err's wrap tree (depth first, err first), or nullptr.
template <class T>
const T* As(const Error& err) {
  if (auto* d = dynamic_cast<const T*>(err.detail())) return d;
  for (const auto& w : err.wrapped()) {
    if (auto* d = As<T>(w)) return d;
  }
  return nullptr;
}

// Joins errors: the message is each message on its own line; all are wrapped.
Error Join(std::vector<Error> errs);

// The common context errors.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

}  // namespace zumira::base
