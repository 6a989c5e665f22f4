/*
 * An Error is a handle to a shared, immutable node, so a copy is cheap and keeps its identity. Is
 * compares node addresses depth first, not text: two errors built separately from the same message
 * do not match.
 */
#include "base/error.h"

namespace zumira::base {

// Wrapped errors exist before the node that holds them and nodes never change, so the tree has no
// cycles and the recursion in Is ends.
struct Error::Node {
  std::string message;
  std::vector<Error> wrapped;
  std::shared_ptr<const ErrorDetail> detail;
};

Error::Error(std::string message) : Error(std::move(message), {}, nullptr) {}

Error::Error(std::string message, std::vector<Error> wrapped)
    : Error(std::move(message), std::move(wrapped), nullptr) {}

Error::Error(std::string message, std::vector<Error> wrapped, std::shared_ptr<const ErrorDetail> detail)
    : node_(std::make_shared<Node>(Node{std::move(message), std::move(wrapped), std::move(detail)})) {}

const std::string& Error::message() const { return node_->message; }
const std::vector<Error>& Error::wrapped() const { return node_->wrapped; }
const ErrorDetail* Error::detail() const { return node_->detail.get(); }

bool Is(const Error& err, const Error& target) {
  if (err.SameAs(target)) return true;
  for (const auto& w : err.wrapped()) {
    if (Is(w, target)) return true;
  }
  return false;
}

// An empty list still gives an Error, with an empty message.
Error Join(std::vector<Error> errs) {
  std::string msg;
  for (size_t i = 0; i < errs.size(); ++i) {
    if (i) msg += '\n';
    msg += errs[i].message();
  }
  return Error(std::move(msg), std::move(errs));
}

const Error& ErrCanceled() {
  // One static node serves the whole process; a fresh Error per call would never match in Is.
  static const Error e = Error::Sentinel("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::Sentinel("context deadline exceeded");
  return e;
}

}  // namespace zumira::base
