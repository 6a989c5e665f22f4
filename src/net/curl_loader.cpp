// libcurl's entry points as the program uses them, each forwarding to libcurl.so.4 opened on
// first use, so that commands that never touch the network do not load the TLS and HTTP stack.
// Only the functions below exist for the program: a call to any other libcurl function is a link
// error, to be added here. Without the library every call fails with curl's own failure value and
// the strerror functions name the missing package.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "platform/lazy_library.h"

namespace {

zumira::platform::LazyLibrary& Curl() {
  static zumira::platform::LazyLibrary lib("libcurl.so.4", "libcurl4");
  return lib;
}

const char* FailureText() {
  static const std::string text = Curl().Failure();
  return text.c_str();
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  ZUMIRA_LAZY_FN(Curl(), curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  ZUMIRA_LAZY_FN(Curl(), curl_global_cleanup);
  if (real) real();
}

CURL* curl_easy_init(void) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_init);
  return real ? real() : nullptr;
}

// Variadic: the argument's type follows from the option's number range.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = real(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = real(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = real(curl, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = real(curl, option, va_arg(ap, curl_off_t));
  } else {
    rc = real(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_perform);
  return real ? real(curl) : CURLE_FAILED_INIT;
}

// Every CURLINFO takes one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = real(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_reset(CURL* curl) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_reset);
  if (real) real(curl);
}

CURLcode curl_easy_pause(CURL* curl, int bitmask) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_pause);
  return real ? real(curl, bitmask) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_cleanup);
  if (real) real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  ZUMIRA_LAZY_FN(Curl(), curl_easy_strerror);
  return real ? real(code) : FailureText();
}

void curl_free(void* p) {
  ZUMIRA_LAZY_FN(Curl(), curl_free);
  if (real) real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  ZUMIRA_LAZY_FN(Curl(), curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  ZUMIRA_LAZY_FN(Curl(), curl_slist_free_all);
  if (real) real(list);
}

CURLSH* curl_share_init(void) {
  ZUMIRA_LAZY_FN(Curl(), curl_share_init);
  return real ? real() : nullptr;
}

// Variadic: CURLSHOPT_SHARE and CURLSHOPT_UNSHARE take an int (a curl_lock_data), the lock
// functions a function pointer, the user data a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  ZUMIRA_LAZY_FN(Curl(), curl_share_setopt);
  if (!real) return CURLSHE_INVALID;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: rc = real(share, option, va_arg(ap, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: rc = real(share, option, va_arg(ap, void (*)())); break;
    case CURLSHOPT_USERDATA: rc = real(share, option, va_arg(ap, void*)); break;
    default: rc = CURLSHE_BAD_OPTION;
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  ZUMIRA_LAZY_FN(Curl(), curl_share_cleanup);
  return real ? real(share) : CURLSHE_INVALID;
}

CURLU* curl_url(void) {
  ZUMIRA_LAZY_FN(Curl(), curl_url);
  return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  ZUMIRA_LAZY_FN(Curl(), curl_url_cleanup);
  if (real) real(u);
}

CURLU* curl_url_dup(CURLU* u) {
  ZUMIRA_LAZY_FN(Curl(), curl_url_dup);
  return real ? real(u) : nullptr;
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  ZUMIRA_LAZY_FN(Curl(), curl_url_get);
  return real ? real(u, part, out, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* text, unsigned int flags) {
  ZUMIRA_LAZY_FN(Curl(), curl_url_set);
  return real ? real(u, part, text, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
  ZUMIRA_LAZY_FN(Curl(), curl_url_strerror);
  return real ? real(code) : FailureText();
}

}  // extern "C"
