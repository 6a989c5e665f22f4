/*
 * Converts command-line text to values and back: strict boolean words, a double's shortest text,
 * and one CSV record in each direction. Bad input comes back as a failed result whose message
 * carries the text or the column. The CSV writer quotes what the reader would otherwise split on
 * or refuse, so the two quoting rules have to change together.
 */
#include "cli/command/strconv.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/strings.h"

namespace zumira::cli::command {
namespace {

base::Error SyntaxError(std::string_view fn, std::string_view s) {
  return base::Error("strconv." + std::string(fn) + ": parsing " + base::Quote(s) + ": invalid syntax");
}

}  // namespace

base::Result<bool> ParseBoolText(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return base::Fail(SyntaxError("ParseBool", s));
}

std::string FormatFloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so 64
  // always suffice and the error code needs no check.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // shortest: [-]d[.ddd]e(+|-)XX
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int nd = static_cast<int>(digits.size());
  // 1500000 gives digits 15 and exponent 6, hence 1.5e+06; 1500 has exponent 3 and is written out
  // in full.
  if (exp < -4 || exp >= 6) {  // Go uses %e when the exponent is < -4 or >= 6 for shortest %g
    std::string out = sign + digits.substr(0, 1);
    if (nd > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  // dp is where the decimal point falls within digits. 0.00015 has digits 15 and dp -3, so three
  // zeros follow "0."; 1500 has dp 4, so two zeros are appended; 12.5 has dp 2, which splits 125.
  int dp = exp + 1;
  std::string out = sign;
  if (dp <= 0) {
    out += "0." + std::string(static_cast<size_t>(-dp), '0') + digits;
  } else if (dp >= nd) {
    out += digits + std::string(static_cast<size_t>(dp - nd), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(dp)) + "." + digits.substr(static_cast<size_t>(dp));
  }
  return out;
}

// Reading stops at the first line break outside quotes, and the text after it is ignored. Columns
// in errors are byte positions counted from 1.
base::Result<std::vector<std::string>> ReadCSVRecord(std::string_view s) {
  std::vector<std::string> fields;
  if (s.empty()) return fields;
  auto fail = [](size_t col, std::string_view what) {
    return base::Fail("parse error on line 1, column " + std::to_string(col) + ": " + std::string(what));
  };
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    std::string field;
    if (i < n && s[i] == '"') {
      ++i;
      while (true) {
        size_t q = s.find('"', i);
        if (q == std::string_view::npos) return fail(n + 1, "extraneous or missing \" in quoted-field");
        field.append(s.substr(i, q - i));
        i = q + 1;
        // A doubled quote stands for one quote and the field goes on; a single one closes it.
        if (i < n && s[i] == '"') {
          field += '"';
          ++i;
          continue;
        }
        break;
      }
      fields.push_back(std::move(field));
      if (i >= n || s[i] == '\n' || (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')) return fields;
      if (s[i] != ',') return fail(i + 1, "extraneous or missing \" in quoted-field");
      ++i;
      // A comma at the very end still opens a field: "a", ends with an empty second one.
      if (i >= n) {
        fields.emplace_back();
        return fields;
      }
      continue;
    }
    size_t j = s.find_first_of(",\n", i);
    std::string_view raw = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // A carriage return is dropped only as part of a CRLF ending; elsewhere it stays in the field.
    if (j != std::string_view::npos && s[j] == '\n' && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (size_t q = raw.find('"'); q != std::string_view::npos) return fail(i + q + 1, "bare \" in non-quoted field");
    fields.emplace_back(raw);
    if (j == std::string_view::npos || s[j] == '\n') return fields;
    i = j + 1;
    if (i >= n) {
      fields.emplace_back();
      return fields;
    }
  }
}

std::string WriteCSVRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) out += ',';
    const std::string& f = fields[k];
    bool quote = false;
    if (!f.empty()) {
      quote = f == "\\." || f.find_first_of(",\"\r\n") != std::string::npos;
      if (!quote) {
        size_t len = 0;
        char32_t r = base::DecodeRune(f, 0, len);
        quote = base::Trim(std::string(f.substr(0, len))).empty() && r != 0xFFFD;
      }
    }
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace zumira::cli::command
