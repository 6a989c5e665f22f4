// Reads a text QR drawing (half blocks, or coloured blanks) back into modules and decodes it with
// zbarimg, as a phone would decode the screen.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "testing/support.h"

namespace zumira::e2e {

// The line without SGR sequences (ESC [ … m).
inline std::string WithoutSGR(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t m = s.find('m', i);
      if (m != std::string_view::npos) {
        i = m;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// One row of booleans per module row; dark = true. Half blocks give two rows per line (colours
// around them, as a renderer may add, are ignored); coloured blanks ("\x1b[40m  \x1b[0m" dark,
// "\x1b[47m  \x1b[0m" light) one row per line.
inline std::vector<std::vector<bool>> QRModules(const std::vector<std::string>& raw_lines) {
  std::vector<std::vector<bool>> rows;
  for (const auto& raw : raw_lines) {
    if (raw.find("\x1b[40m  ") != std::string::npos || raw.find("\x1b[47m  ") != std::string::npos) {
      const std::string& line = raw;
      std::vector<bool> row;
      for (size_t at = 0; (at = line.find("\x1b[4", at)) != std::string::npos; at += 4)
        row.push_back(line[at + 3] == '0');
      rows.push_back(std::move(row));
      continue;
    }
    std::string line = WithoutSGR(raw);
    std::vector<bool> up, down;
    for (size_t i = 0; i < line.size();) {
      size_t len;
      char32_t r = base::DecodeRune(line, i, len);
      i += len;
      up.push_back(r == U'█' || r == U'▀');
      down.push_back(r == U'█' || r == U'▄');
    }
    rows.push_back(std::move(up));
    rows.push_back(std::move(down));
  }
  return rows;
}

// zbarimg's reading of the drawing ("" when it finds no code).
inline std::string DecodeQR(const std::vector<std::string>& lines, const std::string& dir) {
  auto rows = QRModules(lines);
  constexpr size_t kScale = 4, kBorder = 8;
  size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.size());
  size_t W = (w + 2 * kBorder) * kScale, H = (rows.size() + 2 * kBorder) * kScale;
  std::string path = dir + "/qr.pbm";
  {
    std::ofstream f(path);
    f << "P1\n" << W << " " << H << "\n";
    for (size_t y = 0; y < H; ++y) {
      for (size_t x = 0; x < W; ++x) {
        size_t my = y / kScale, mx = x / kScale;
        bool dark = my >= kBorder && mx >= kBorder && my - kBorder < rows.size() &&
                    mx - kBorder < rows[my - kBorder].size() && rows[my - kBorder][mx - kBorder];
        f << (dark ? '1' : '0');
      }
      f << '\n';
    }
  }
  testing::RunOptions opts;
  opts.home = dir;
  auto r = testing::Run("/usr/bin/zbarimg", {"--raw", "-q", path}, opts);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace zumira::e2e
