/*
 * Pins the lookup of a field by name in an ordered list that may hold a name twice: letter case is
 * ignored, the first match wins, and the returned pointer lets the caller change the value in
 * place.
 */
#include "net/header_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zumira::net {
namespace {

TEST(FindHeader, TheFirstFieldOfTheNameInAnyLetterCase) {
  const HeaderFields fields = {{"Content-Type", "a"}, {"X-Empty", ""}, {"content-type", "b"}};
  struct Case {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"Content-Type", "a"},         {"CONTENT-type", "a"},    {"x-empty", ""},
      {"Content-Typ", std::nullopt}, {"Accept", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer is null on a miss, so "X-Empty", present with an empty value, stays distinct
    // from an absent name.
    const std::string* got = FindHeader(fields, c.name);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.value);
  }
}

TEST(FindHeader, WritesThroughToTheFirstFieldOnly) {
  HeaderFields fields = {{"Accept", "x"}, {"ORIGIN", "a"}, {"origin", "b"}};
  std::string* v = FindHeader(fields, "Origin");
  ASSERT_NE(v, nullptr);
  *v = "c";
  // The whole list is compared, so the stored spelling "ORIGIN" must survive the write too.
  EXPECT_EQ(fields, (HeaderFields{{"Accept", "x"}, {"ORIGIN", "c"}, {"origin", "b"}}));
}

}  // namespace
}  // namespace zumira::net
