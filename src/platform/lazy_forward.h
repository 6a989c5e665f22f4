// Defines a function under a library's (mangled) symbol name that forwards to the same symbol of
// a LazyLibrary, resolved on its first call. Params are the function's parameters at the ABI
// level: a member function takes its object as the first one. The library must be available
// (check LazyLibrary::Available before first use); a missing symbol aborts with the reason.
#pragma once

#include <cstdlib>

#include "platform/lazy_library.h"

#define ZUMIRA_LAZY_FORWARD(lib, mangled, Ret, name, Params, Args)                                   \
  Ret name Params __asm__(mangled);                                                                   \
  Ret name Params {                                                                                   \
    static auto* const real = reinterpret_cast<Ret(*) Params>((lib).Symbol(mangled));                 \
    if (!real) std::abort();                                                                          \
    return real Args;                                                                                 \
  }
