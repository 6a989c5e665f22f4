// Go-style formatting: %s %d %q %v %w %% over a small set of argument kinds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace zumira::base {

class FmtArg {
 public:
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(const char* s) : v_(std::string_view(s ? s : "")) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(int i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned i) : v_(static_cast<uint64_t>(i)) {}
  FmtArg(unsigned long i) : v_(static_cast<uint64_t>(i)) {}
  FmtArg(unsigned long long i) : v_(static_cast<uint64_t>(i)) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(const Error& e) : v_(&e) {}

  using Value = std::variant<std::string_view, bool, int64_t, uint64_t, double, const Error*>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// Formats like Go's fmt.Sprintf for the verbs above; %w prints an error's message.
std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args);

// Like Sprintf, and the resulting Error wraps every error given to %w.
Error Errorf(std::string_view format, std::initializer_list<FmtArg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return Sprintf(format, {FmtArg(args)...});
}

template <class... A>
Error MakeError(std::string_view format, const A&... args) {
  return Errorf(format, {FmtArg(args)...});
}

}  // namespace zumira::base
