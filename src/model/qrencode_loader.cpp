// libqrencode's entry points as the payment QR block uses them, forwarding to the library opened
// on first use. A call to any other libqrencode function is a link error, to be added here.
// Without the library encoding fails (nullptr), which the caller reports.
#include <qrencode.h>

#include "platform/lazy_library.h"

namespace {

zumira::platform::LazyLibrary& Qrencode() {
  static zumira::platform::LazyLibrary lib("libqrencode.so.4", "libqrencode4");
  return lib;
}

}  // namespace

extern "C" {

QRcode* QRcode_encodeString(const char* string, int version, QRecLevel level, QRencodeMode hint, int casesensitive) {
  ZUMIRA_LAZY_FN(Qrencode(), QRcode_encodeString);
  return real ? real(string, version, level, hint, casesensitive) : nullptr;
}

QRcode* QRcode_encodeData(int size, const unsigned char* data, int version, QRecLevel level) {
  ZUMIRA_LAZY_FN(Qrencode(), QRcode_encodeData);
  return real ? real(size, data, version, level) : nullptr;
}

void QRcode_free(QRcode* qrcode) {
  ZUMIRA_LAZY_FN(Qrencode(), QRcode_free);
  if (real) real(qrcode);
}

}  // extern "C"
