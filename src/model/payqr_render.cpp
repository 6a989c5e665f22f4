/*
 * Turns a link into a QR matrix with libqrencode and draws it as text. renderPayQRCode runs the
 * steps: encodeQR builds the matrix, the environment picks one of two renderers, and an encoding
 * error is passed on. Both renderers walk coordinates that start below zero and end past the
 * matrix, relying on Dark to read everything outside as light.
 */
#include <qrencode.h>

#include <cstdlib>
#include <memory>

#include "base/strings.h"
#include "model/payqr.h"

namespace zumira::model {
namespace {

constexpr int kQRMargin = 2;

bool Dark(const QRMatrix& m, int row, int col) {
  if (row < 0 || col < 0 || row >= static_cast<int>(m.size())) return false;
  const auto& r = m[static_cast<size_t>(row)];
  return col < static_cast<int>(r.size()) && r[static_cast<size_t>(col)];
}

int Width(const QRMatrix& m) { return m.empty() ? 0 : static_cast<int>(m[0].size()); }

}  // namespace

base::Result<QRMatrix> encodeQR(std::string_view text) {
  std::string data(text);
  QRcode* raw = nullptr;
  // The string call stops at the first NUL, so text that holds one goes through the call that
  // takes a size.
  if (data.find('\0') == std::string::npos) {
    raw = QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    raw = QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                            QR_ECLEVEL_M);
  }
  if (!raw) return base::Fail("二维码编码失败：内容过长或无效");
  // Owns the code from here on, so it is freed on return and also if building the matrix throws.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(raw, QRcode_free);
  int n = code->width;
  QRMatrix m(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
  for (int y = 0; y < n; ++y) {
    // The lowest bit of a module's byte is its colour; the others are flags of the encoder. Rows
    // lie end to end: with n = 21, row 2, column 3 is byte 45.
    for (int x = 0; x < n; ++x) m[static_cast<size_t>(y)][static_cast<size_t>(x)] = code->data[y * n + x] & 1;
  }
  return m;
}

bool useANSIQRCodeForTerminal() {
  const char* v = std::getenv("TERM_PROGRAM");
  return v && base::EqualFoldASCII(base::Trim(v), "Apple_Terminal");
}

base::Result<std::string> renderPayQRCode(std::string_view url) {
  auto m = encodeQR(url);
  if (!m) return base::Fail(m.error());
  return useANSIQRCodeForTerminal() ? renderQRANSI(*m, kQRMargin) : renderQRSmall(*m, kQRMargin);
}

std::string renderQRANSI(const QRMatrix& m, int margin) {
  if (m.empty()) return "";
  int h = static_cast<int>(m.size()), w = Width(m);
  std::string out;
  for (int y = -margin; y < h + margin; ++y) {
    if (y > -margin) out += '\n';
    // Two blanks make one module, as a character cell is about twice as high as wide. A 21-module
    // code with margin 2 gives 25 lines of 50 blanks.
    for (int x = -margin; x < w + margin; ++x) out += Dark(m, y, x) ? "\x1b[40m  \x1b[0m" : "\x1b[47m  \x1b[0m";
  }
  return out;
}

std::string renderQRSmall(const QRMatrix& m, int margin) {
  if (m.empty()) return "";
  int h = static_cast<int>(m.size()), w = Width(m);
  std::string out;
  // One line carries two rows of modules. With 21 modules and margin 2, the 25 rows take 13 lines,
  // and the last line has only an upper row.
  for (int y = -margin; y < h + margin; y += 2) {
    if (y > -margin) out += '\n';
    for (int x = -margin; x < w + margin; ++x) {
      bool up = Dark(m, y, x), down = y + 1 < h + margin && Dark(m, y + 1, x);
      out += up && down ? "█" : up ? "▀" : down ? "▄" : " ";
    }
  }
  return out;
}

}  // namespace zumira::model
