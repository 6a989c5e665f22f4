// The few cpp-httplib functions the login callback server uses, forwarding to the library opened
// on first use (only `zumira login` needs it, and it brings OpenSSL, zlib and brotli along). A
// call to any other httplib function is a link error, to be added here.
#include <httplib.h>

#include <string>

#include "auth/httplib_available.h"
#include "platform/lazy_forward.h"

namespace zumira::auth {
namespace {

// The one handle that the forwards below and HttplibAvailable share. A function-local static is
// built on the first call, and C++ makes that construction happen once even when several threads
// arrive together.
platform::LazyLibrary& Httplib() {
  // The library's file name carries its version, and the second name is the Debian package to
  // report when it is missing. Both belong to the same httplib release as the header included
  // above, whose class layouts and symbols the forwards rely on.
  static platform::LazyLibrary lib("libcpp-httplib.so.0.11", "libcpp-httplib0.11");
  return lib;
}

}  // namespace

// Lets a caller learn of a missing library as an ordinary error before it creates a Server, whose
// constructor is itself one of the forwards.
base::Status HttplibAvailable() {
  if (Httplib().Available()) return base::Ok();
  return base::Fail(Httplib().Failure());
}

namespace httplib_forward {

using httplib::Request;
using httplib::Response;
using httplib::Server;
using std::string;

// Each entry gives the library, the mangled symbol, the return type, a local name, the parameters
// and the arguments to pass on. The compiler does not check the symbol string against the types,
// so both must be changed together. Member functions take their object as an explicit first
// pointer, const where the symbol starts with _ZNK. The letters after the name are the parameter
// types: "Ell" in set_read_timeout means two longs, here sec and usec. The return type is not in
// these symbols, so it must be copied from the header. Post has two overloads, told apart by the
// ContentReader parameter.
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6ServerC1Ev", void, ServerCtor, (Server * s), (s))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6ServerD1Ev", void, ServerDtor, (Server * s), (s))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server15set_tcp_nodelayEb", Server&, SetTcpNodelay, (Server * s, bool on),
                    (s, on))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server16bind_to_any_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
                    int, BindToAnyPort, (Server * s, const string& host, int flags), (s, host, flags))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server16set_read_timeoutEll", Server&, SetReadTimeout,
                    (Server * s, time_t sec, time_t usec), (s, sec, usec))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server17set_write_timeoutEll", Server&, SetWriteTimeout,
                    (Server * s, time_t sec, time_t usec), (s, sec, usec))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server17listen_after_bindEv", bool, ListenAfterBind, (Server * s), (s))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server22set_keep_alive_timeoutEl", Server&, SetKeepAliveTimeout,
                    (Server * s, time_t sec), (s, sec))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server24set_keep_alive_max_countEm", Server&, SetKeepAliveMaxCount,
                    (Server * s, size_t n), (s, n))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZN7httplib6Server23set_pre_routing_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_8ResponseEEE",
                    Server&, SetPreRoutingHandler, (Server * s, Server::HandlerWithResponse h), (s, std::move(h)))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZN7httplib6Server4PostERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_7RequestERNS_8ResponseEEE",
                    Server&, Post, (Server * s, const string& pattern, Server::Handler h), (s, pattern, std::move(h)))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZN7httplib6Server4PostERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_7RequestERNS_8ResponseERKNS_13ContentReaderEEE",
                    Server&, PostWithReader, (Server * s, const string& pattern, Server::HandlerWithContentReader h),
                    (s, pattern, std::move(h)))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib6Server4stopEv", void, Stop, (Server * s), (s))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZNK7httplib6Server10is_runningEv", bool, IsRunning, (const Server* s), (s))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZN7httplib8Response10set_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_", void,
                    SetHeader, (Response * r, const string& k, const string& v), (r, k, v))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZN7httplib8Response11set_contentERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_", void,
                    SetContent, (Response * r, const string& s, const string& type), (r, s, type))
ZUMIRA_LAZY_FORWARD(Httplib(), "_ZN7httplib8Response12set_redirectERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
                    void, SetRedirect, (Response * r, const string& url, int status), (r, url, status))
ZUMIRA_LAZY_FORWARD(Httplib(),
                    "_ZNK7httplib7Request16get_header_valueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm",
                    string, GetHeaderValue, (const Request* r, const string& key, size_t id), (r, key, id))

}  // namespace httplib_forward
}  // namespace zumira::auth
