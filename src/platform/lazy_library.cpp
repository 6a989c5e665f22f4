/*
 * Loads the library at most once through Open, which Available and Symbol both run first. Load and
 * lookup failures go to Fail, which keeps and prints the first reason under mu_, and Failure
 * returns a copy of it.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace zumira::platform {

void LazyLibrary::Open() {
  // A failed load is not retried: the lambda returns normally, so call_once counts it as done.
  std::call_once(opened_, [this] {
    // RTLD_NOW makes unresolved functions fail here, where the reason can be reported, instead of
    // at a later call.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* err = dlerror();
      Fail(std::string("cannot load ") + soname_ + " (" + (err ? err : "unknown error") +
           "); install the Debian package " + package_);
    }
  });
}

void LazyLibrary::Fail(std::string why) {
  std::lock_guard lock(mu_);
  if (!failure_.empty()) return;
  failure_ = std::move(why);
  std::fprintf(stderr, "zumira: %s\n", failure_.c_str());
}

bool LazyLibrary::Available() {
  Open();
  return handle_ != nullptr;
}

void* LazyLibrary::Symbol(const char* symbol) {
  Open();
  if (!handle_) return nullptr;
  void* p = dlsym(handle_, symbol);
  if (!p) {
    Fail(std::string("symbol ") + symbol + " missing from " + soname_ +
         "; install a current version of the Debian package " + package_);
  }
  return p;
}

std::string LazyLibrary::Failure() {
  std::lock_guard lock(mu_);
  return failure_;
}

}  // namespace zumira::platform
