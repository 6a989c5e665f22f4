// A shared library opened on first use (dlopen of its soname) instead of at start-up, so that
// commands that never need it do not pay for mapping and relocating it and its dependencies.
#pragma once

#include <mutex>
#include <string>

namespace zumira::platform {

class LazyLibrary {
 public:
  // soname: e.g. "libcurl.so.4"; package: the Debian package that ships it, named in the error.
  constexpr LazyLibrary(const char* soname, const char* package) : soname_(soname), package_(package) {}

  // The address of symbol, opening the library on the first call; nullptr when the library or
  // the symbol is missing (the first such failure is also reported once on standard error).
  void* Symbol(const char* symbol);
  // Symbol as a function of type F.
  template <class F>
  F* Function(const char* symbol) {
    return reinterpret_cast<F*>(Symbol(symbol));
  }
  // Whether the library opened; opens it when not yet tried.
  bool Available();
  // Why the library or a symbol could not be used, naming the package; empty when nothing failed.
  std::string Failure();

 private:
  void Open();
  void Fail(std::string why);

  const char* soname_;
  const char* package_;
  std::once_flag opened_;
  void* handle_ = nullptr;
  std::mutex mu_;
  std::string failure_;
};

}  // namespace zumira::platform

// Inside a function that stands in for the library function `name` (same name, same type): `real`,
// that function in the LazyLibrary `lib`, resolved on the first call; nullptr when missing.
#define ZUMIRA_LAZY_FN(lib, name) static auto* const real = (lib).Function<decltype(::name)>(#name)
