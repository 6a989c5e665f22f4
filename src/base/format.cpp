/*
 * Expands Go-style verbs in one pass: Build walks the format, takes one argument per verb and
 * appends what Render makes of it. Sprintf and Errorf share it, but only Errorf passes a list to
 * collect the errors given to %w. A mismatch between format and arguments does not fail; a missing
 * argument or a wrong type for %d leaves a marker in the text.
 */
#include "base/format.h"

#include <charconv>
#include <vector>

#include "base/strings.h"

namespace zumira::base {
namespace {

std::string Plain(const FmtArg::Value& v) {
  struct V {
    std::string operator()(std::string_view s) const { return std::string(s); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so 0.1 gives "0.1"; 64 bytes are ample for that.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const Error* e) const { return e ? e->message() : "<nil>"; }
  };
  return std::visit(V{}, v);
}

std::string Render(char verb, const FmtArg::Value& v) {
  switch (verb) {
    case 'q': return Quote(Plain(v));
    case 'd':
      if (std::holds_alternative<int64_t>(v) || std::holds_alternative<uint64_t>(v)) return Plain(v);
      // For example, %d with the string "x" gives "%!d(x)".
      return "%!d(" + Plain(v) + ")";
    // %s, %v, %w and unknown verbs all print the plain value.
    default: return Plain(v);
  }
}

std::string Build(std::string_view format, std::initializer_list<FmtArg> args, std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 32);
  auto it = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A single % at the very end is copied as it is, which also keeps the ++i below in range.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (it == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const auto& v = it->value();
    ++it;
    if (verb == 'w' && wrapped) {
      // The argument only points at the caller's error, so a copy goes into the list; it shares
      // the node, and Is still finds it.
      if (auto* e = std::get_if<const Error*>(&v); e && *e) wrapped->push_back(**e);
    }
    out += Render(verb, v);
  }
  // Arguments left over once the format ends are ignored.
  return out;
}

}  // namespace

std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args) {
  return Build(format, args, nullptr);
}

Error Errorf(std::string_view format, std::initializer_list<FmtArg> args) {
  std::vector<Error> wrapped;
  std::string msg = Build(format, args, &wrapped);
  return Error(std::move(msg), std::move(wrapped));
}

}  // namespace zumira::base
