// Option value conversions (Go strconv rules and wording).
#include "cli/command/strconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/strings.h"
#include "cli/command/options.h"

namespace zumira::cli::command {
namespace {

// The accepted spellings form a closed list, not a case-insensitive match: "true", "TRUE" and
// "True" pass while "tRUE" fails. Blanks are not trimmed, so " true" fails too.
TEST(Strconv, Bool) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseBoolText(t).value()) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(ParseBoolText(f).value()) << f;
  for (const char* bad : {"", "yes", "tRUE", " true", "2"}) EXPECT_FALSE(ParseBoolText(bad)) << bad;
  EXPECT_EQ(ParseBoolText("yes").error().message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

// The prefix picks the base: 0x is hexadecimal, 0b binary, 0o or a bare leading zero octal. So
// "017" is 1*8+7 = 15, and "08" fails because 8 is no octal digit. The sign comes before the
// prefix: "-0b1_0" is binary 10 negated, -2. An underscore may stand between digits or right after
// the prefix, but not doubled, leading or trailing.
TEST(Strconv, Int) {
  struct Case {
    const char* in;
    int64_t want;
  } good[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"-0b1_0", -2},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : good) {
    auto r = ParseIntText(c.in);
    // ASSERT stops the test here, because the next check dereferences r and a failed result holds
    // no value.
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  for (const char* bad :
       {"", "-", "+", "abc", "1.5", " 1", "08", "0x", "0b2", "0x_", "0x1__2", "1e3", "_1", "1__0", "1_"}) {
    auto r = ParseIntText(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "strconv.ParseInt: parsing " + base::Quote(bad) + ": invalid syntax");
  }
  // The first two inputs lie one past either end of int64_t. Well-formed numbers that do not fit
  // get their own wording, distinct from a syntax error.
  for (const char* big : {"9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
    auto r = ParseIntText(big);
    ASSERT_FALSE(r) << big;
    EXPECT_EQ(r.error().message(), "strconv.ParseInt: parsing \"" + std::string(big) + "\": value out of range");
  }
}

// Floats follow other rules than integers: "007" is plain 7, not octal. A hexadecimal float needs
// a p exponent, so "0x1.8p1" is 1.5 * 2 = 3 while "0x1.8" is a syntax error. Too small a value
// such as "1e-400" quietly becomes 0, but too large a one is an error.
TEST(Strconv, Float) {
  struct Case {
    const char* in;
    double want;
  } good[] = {
      {"0", 0},      {"39.9", 39.9},  {"-116.4", -116.4}, {"+1.5", 1.5},  {".5", 0.5},         {"3.", 3},
      {"1e3", 1000}, {"1E-3", 0.001}, {"2e+2", 200},      {"0x1.8p1", 3}, {"1_000.5", 1000.5}, {"0x_1p0", 1},
      {"1e-400", 0}, {"007", 7},
  };
  for (const auto& c : good) {
    auto r = ParseFloatText(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_DOUBLE_EQ(*r, c.want) << c.in;
  }
  // NaN is unequal to itself, so only isnan can check it. It takes any of these letter cases but
  // no sign: "+nan" is among the bad inputs below.
  for (const char* s : {"NaN", "nan", "NAN"}) EXPECT_TRUE(std::isnan(ParseFloatText(s).value())) << s;
  for (const char* s : {"Inf", "+inf", "infinity", "+Infinity"}) {
    EXPECT_EQ(ParseFloatText(s).value(), std::numeric_limits<double>::infinity()) << s;
  }
  EXPECT_EQ(ParseFloatText("-INF").value(), -std::numeric_limits<double>::infinity());
  // Partial matches count as errors: "infin" and "nanx" start like known words, and "1e" and "1e+"
  // lack exponent digits.
  for (const char* bad : {"", "abc", "+nan", "1.2.3", "1e", "1e+", " 1", "1 ", "0x1.8", "infin", "nanx", "1,5", "--1",
                          ".", "e5", "1_", "0x"}) {
    auto r = ParseFloatText(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "strconv.ParseFloat: parsing " + base::Quote(bad) + ": invalid syntax");
  }
  EXPECT_EQ(ParseFloatText("1e999").error().message(), "strconv.ParseFloat: parsing \"1e999\": value out of range");
  EXPECT_EQ(ParseFloatText("-1e999").error().message(), "strconv.ParseFloat: parsing \"-1e999\": value out of range");
}

TEST(Strconv, FormatFloatLikeGoShortestG) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {39.9, "39.9"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {1e6, "1e+06"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e100, "1e+100"},
      {100, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloatText(c.in), c.want) << c.want;
  EXPECT_EQ(FormatFloatText(std::nan("")), "NaN");
  EXPECT_EQ(FormatFloatText(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatFloatText(-std::numeric_limits<double>::infinity()), "-Inf");
}

TEST(Strconv, CSVRecord) {
  using V = std::vector<std::string>;
  // Empty text is a record with no fields, not one empty field. Once a comma is present, the empty
  // text beside it does count: "a," has two fields.
  EXPECT_EQ(ReadCSVRecord("").value(), V{});
  EXPECT_EQ(ReadCSVRecord("a").value(), V{"a"});
  EXPECT_EQ(ReadCSVRecord("a,b").value(), (V{"a", "b"}));
  EXPECT_EQ(ReadCSVRecord("a,").value(), (V{"a", ""}));
  EXPECT_EQ(ReadCSVRecord(",").value(), (V{"", ""}));
  EXPECT_EQ(ReadCSVRecord(" a , b ").value(), (V{" a ", " b "}));
  EXPECT_EQ(ReadCSVRecord("\"a,b\",c").value(), (V{"a,b", "c"}));
  EXPECT_EQ(ReadCSVRecord("\"say \"\"hi\"\"\"").value(), V{"say \"hi\""});
  EXPECT_EQ(ReadCSVRecord("\"a\",").value(), (V{"a", ""}));
  EXPECT_EQ(ReadCSVRecord("拿铁,大杯").value(), (V{"拿铁", "大杯"}));
  // Columns count from 1, so the stray quote in a"b is at column 2. In the next two cases the
  // column is one past the end of the unclosed text (3) and the x after the closing quote (4).
  EXPECT_EQ(ReadCSVRecord("a\"b").error().message(), "parse error on line 1, column 2: bare \" in non-quoted field");
  EXPECT_EQ(ReadCSVRecord("\"a").error().message(),
            "parse error on line 1, column 3: extraneous or missing \" in quoted-field");
  EXPECT_EQ(ReadCSVRecord("\"a\"x").error().message(),
            "parse error on line 1, column 4: extraneous or missing \" in quoted-field");
  EXPECT_EQ(WriteCSVRecord({"a", "b"}), "a,b");
  // A comma, a quote or a leading blank forces quoting, and inner quotes are doubled. The last,
  // empty field is written as nothing, which leaves the trailing comma.
  EXPECT_EQ(WriteCSVRecord({"a,b", "say \"x\"", " lead", ""}), "\"a,b\",\"say \"\"x\"\"\",\" lead\",");
  EXPECT_EQ(WriteCSVRecord({}), "");
}

TEST(Options, SetAndResetPerKind) {
  // The references returned here are used after more options have been added, so adding an option
  // must not move the earlier ones.
  OptionSet set;
  Option& s = set.String("s", 's', "def", "");
  Option& b = set.Bool("b", false, "");
  Option& i = set.Int("i", 5, "");
  Option& f = set.Float("f", 'f', 1.5, "");
  Option& l = set.StringList("l", {"x"}, "");
  Option& a = set.StringArray("a", {"y"}, "");
  EXPECT_EQ(set.LookupShort('f'), &f);
  EXPECT_EQ(set.Lookup("l"), &l);
  EXPECT_EQ(set.Lookup("zz"), nullptr);
  EXPECT_EQ(set.LookupShort('z'), nullptr);
  // Four of the options have no short letter. Looking up the marker for that must not return one
  // of them.
  EXPECT_EQ(set.LookupShort(kNoShort), nullptr);

  ASSERT_TRUE(s.Set("v"));
  ASSERT_TRUE(b.Set("true"));
  ASSERT_TRUE(i.Set("-9"));
  ASSERT_TRUE(f.Set("2.25"));
  // The first Set drops the default {"x"} and later ones append, giving p, q, r. A StringList
  // splits each value as a CSV record; the StringArray below keeps "p,q" whole.
  ASSERT_TRUE(l.Set("p,q"));
  ASSERT_TRUE(l.Set("r"));
  ASSERT_TRUE(a.Set("p,q"));
  ASSERT_TRUE(a.Set("r"));
  EXPECT_EQ(s.StringValue(), "v");
  EXPECT_TRUE(b.BoolValue());
  EXPECT_EQ(i.IntValue(), -9);
  EXPECT_EQ(f.FloatValue(), 2.25);
  EXPECT_EQ(l.ListValue(), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(a.ListValue(), (std::vector<std::string>{"p,q", "r"}));
  EXPECT_FALSE(i.Set("x"));
  EXPECT_EQ(i.IntValue(), -9) << "a failed set keeps the value";
  for (Option* o : {&s, &b, &i, &f, &l, &a}) EXPECT_TRUE(o->changed());

  // ResetAll brings back the defaults and clears the changed flags, so a following Set starts from
  // a fresh option again.
  set.ResetAll();
  EXPECT_EQ(s.StringValue(), "def");
  EXPECT_FALSE(b.BoolValue());
  EXPECT_EQ(i.IntValue(), 5);
  EXPECT_EQ(f.FloatValue(), 1.5);
  EXPECT_EQ(l.ListValue(), std::vector<std::string>{"x"});
  EXPECT_EQ(a.ListValue(), std::vector<std::string>{"y"});
  for (Option* o : {&s, &b, &i, &f, &l, &a}) EXPECT_FALSE(o->changed());
  ASSERT_TRUE(l.Set(""));  // an empty value gives an empty list (and replaces the default)
  EXPECT_TRUE(l.ListValue().empty());

  EXPECT_TRUE(set.Remove("s"));
  EXPECT_FALSE(set.Remove("s"));
  EXPECT_EQ(set.Lookup("s"), nullptr);
}

// Options are added out of order but listed by name. Zero defaults ("", 0, false, an empty list)
// are not shown, and the hidden option is left out. The longest entry, "--items stringArray", ends
// at column 25, and three blanks put the descriptions after column 28 on every line.
TEST(Options, ListingColumnsTypesAndDefaults) {
  OptionSet set;
  set.String("zeta", 'z', "", "plain");
  set.String("mode", "a \"b\"", "quoted default");
  set.Int("n", 0, "zero default");
  set.Int("count", 'c', -3, "int default");
  set.Float("ratio", 0.25, "float default");
  set.Bool("on", true, "bool default");
  set.StringList("tags", {"a", "b c"}, "list default");
  set.StringArray("items", {}, "array");
  set.Bool("quiet", 'q', false, "hidden").Hidden();
  std::vector<const Option*> all;
  // These are borrowed pointers; the set must outlive the list.
  for (const auto& o : set.all()) all.push_back(o.get());
  EXPECT_EQ(OptionUsages(all),
            "  -c, --count int           int default (default -3)\n"
            "      --items stringArray   array\n"
            "      --mode string         quoted default (default \"a \\\"b\\\"\")\n"
            "      --n int               zero default\n"
            "      --on                  bool default (default true)\n"
            "      --ratio float         float default (default 0.25)\n"
            "      --tags strings        list default (default [a,b c])\n"
            "  -z, --zeta string         plain\n");
  EXPECT_EQ(OptionUsages({}), "");
}

}  // namespace
}  // namespace zumira::cli::command
