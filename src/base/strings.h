// Small text helpers shared by every module: trimming, blank tests, ASCII case, Go-style quoting, UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::base {

// Trims white space at both ends: ASCII space, \t \n \v \f \r and the Unicode space characters
// (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);
bool IsBlank(std::string_view s);

std::string ToLowerASCII(std::string_view s);
// Every character mapped to its simple Unicode lower case ("ÄBC" → "äbc"); invalid bytes kept.
std::string ToLower(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);
bool ContainsFoldASCII(std::string_view haystack, std::string_view needle);

// Splits at runs of white space, dropping empty words.
std::vector<std::string> Fields(std::string_view s);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// A base-10 signed 64-bit integer, the whole text: an optional sign, then digits.
std::optional<int64_t> ParseDecimalInt64(std::string_view s);

// Quotes like Go's %q: double quotes, backslash escapes for '"', '\\', control and non-printable
// characters, invalid UTF-8 as \x escapes; printable Unicode (Chinese included) unchanged.
std::string Quote(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets len (1 for an invalid byte,
// which yields U+FFFD).
char32_t DecodeRune(std::string_view s, size_t i, size_t& len);
bool ValidUTF8(std::string_view s);
void AppendRune(std::string& out, char32_t r);

// Error bodies from servers are shown up to this many bytes.
inline constexpr size_t kMaxShownErrorBody = 400;
// At most max bytes of s without splitting a UTF-8 sequence, and "…" when something was cut.
std::string CutUTF8(std::string_view s, size_t max);

}  // namespace zumira::base
