// Direct order-service calls without a network: arguments built from tool schemas, tool
// recognition, server preference and the /menu and /store line parsers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "env/vars.h"
#include "model/order_direct.h"
#include "model/order_direct_internal.h"

namespace zumira::model {
namespace {

using nlohmann::json;

// Turns success and failure alike into text, so that one string comparison covers both and a
// mismatch prints the error message.
std::string Dump(const base::Result<base::Json>& r) { return r ? r->dump() : "error: " + r.error().message(); }

// Property names are matched without regard to case, first as a whole and then by the part they
// contain, and are sent back spelled as the schema has them. Both arguments must find a name. With
// dept_id and keyword only the first does, so the pair deptId and query is sent instead of a
// half-filled call.
TEST(BuildDeptQueryArgs, NamesComeFromTheSchema) {
  struct Case {
    const char* name;
    const char* schema;
    const char* want;
  };
  // The expected texts list keys in alphabetical order, which is why searchQueryText stands before
  // shopDeptNo although the schema has them the other way round.
  const Case cases[] = {
      {"no schema", "", R"({"deptId":363457,"query":"冰 拿铁"})"},
      {"blank schema", "  \n", R"({"deptId":363457,"query":"冰 拿铁"})"},
      {"null schema", "null", R"({"deptId":363457,"query":"冰 拿铁"})"},
      {"no properties", R"({"type":"object"})", R"({"deptId":363457,"query":"冰 拿铁"})"},
      {"usual names", R"({"properties":{"deptId":{"type":"integer"},"query":{"type":"string"}}})",
       R"({"deptId":363457,"query":"冰 拿铁"})"},
      {"other case and extra properties", R"({"properties":{"DeptID":{},"QUERY":{},"page":{"type":"integer"}}})",
       R"({"DeptID":363457,"QUERY":"冰 拿铁"})"},
      {"names that contain dept and query", R"({"properties":{"shopDeptNo":{},"searchQueryText":{}}})",
       R"({"searchQueryText":"冰 拿铁","shopDeptNo":363457})"},
      // dept_id alone is one argument: the defaults are sent instead.
      {"dept_id and keyword", R"({"properties":{"dept_id":{},"keyword":{}}})",
       R"({"deptId":363457,"query":"冰 拿铁"})"},
      // deptQuery contains dept (gets the id) but, with no property named exactly query, gets the text.
      {"deptQuery takes the text", R"({"properties":{"deptId":{},"deptQuery":{}}})",
       R"({"deptId":363457,"deptQuery":"冰 拿铁"})"},
      {"exact query wins over deptQuery", R"({"properties":{"deptQuery":{},"query":{}}})",
       R"({"deptQuery":363457,"query":"冰 拿铁"})"},
      {"empty properties", R"({"properties":{}})", R"({"deptId":363457,"query":"冰 拿铁"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dump(buildDeptQueryArgs(363457, "冰 拿铁", c.schema)), c.want) << c.name;
  }
}

// A schema that is present but is not an object, or whose properties are not an object, is an
// error. A blank or null schema, or one without properties, falls back to the default names in the
// test above.
TEST(BuildDeptQueryArgs, UndecodableSchemaFails) {
  for (const char* schema : {"{", "[1,2]", R"("text")", R"({"properties":[1]})", R"({"properties":"x"})"}) {
    EXPECT_FALSE(buildDeptQueryArgs(1, "q", schema)) << schema;
  }
}

// The declared type decides how a coordinate is written: 39.9042 stays a number by default and
// becomes the text "39.9042" when the property is a string. The two sides are decided separately,
// so startLat can be text while endLng in the same call is a number.
TEST(BuildLatLngArgs, NamesAndTypesComeFromTheSchema) {
  struct Case {
    const char* name;
    const char* schema;
    const char* want;
  };
  const Case cases[] = {
      {"lat and lng numbers", R"({"properties":{"lat":{"type":"number"},"lng":{"type":"number"}}})",
       R"({"lat":39.9042,"lng":116.4074})"},
      {"lat and lng strings", R"({"properties":{"lat":{"type":"string"},"lng":{"type":"string"}}})",
       R"({"lat":"39.9042","lng":"116.4074"})"},
      {"latitude and longitude", R"({"properties":{"latitude":{},"longitude":{},"radius":{"type":"integer"}}})",
       R"({"latitude":39.9042,"longitude":116.4074})"},
      {"names containing latitude/longitude", R"({"properties":{"userLatitude":{},"userLongitude":{}}})",
       R"({"userLatitude":39.9042,"userLongitude":116.4074})"},
      {"lon", R"({"properties":{"LAT":{},"Lon":{"type":["string","null"]}}})", R"({"LAT":39.9042,"Lon":"116.4074"})"},
      {"Chinese names", R"({"properties":{"纬度":{},"经度":{}}})", R"({"纬度":39.9042,"经度":116.4074})"},
      {"guessed startLat/endLng", R"({"properties":{"startLat":{"type":"string"},"endLng":{},"name":{}}})",
       R"({"endLng":116.4074,"startLat":"39.9042"})"},
      // One exact match (lat) is not enough: the guessed pair replaces it.
      {"guess replaces a lone match", R"({"properties":{"lat":{},"posLng":{}}})",
       R"({"lat":39.9042,"posLng":116.4074})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dump(buildLatLngArgs(39.9042, 116.4074, c.schema)), c.want) << c.name;
  }
}

// Coordinates have no default names, so a missing schema fails here while buildDeptQueryArgs
// accepts it. A blank schema and an empty properties object share one message; an object with no
// properties member has its own.
TEST(BuildLatLngArgs, Failures) {
  struct Case {
    const char* schema;
    const char* want;  // nullptr: any decoding error
  };
  const Case cases[] = {
      {"", "properties 为空"},
      {R"({"type":"object","properties":{}})", "properties 为空"},
      {R"({"type":"object"})", "inputSchema 无 properties"},
      {R"({"properties":{"x":{},"y":{}}})",
       "无法识别经纬度字段名，请在 MCP 工具 schema 中使用 lat/lng 或 latitude/longitude"},
      // One name qualifies for both sides: a single argument.
      {R"({"properties":{"latlng":{}}})",
       "无法识别经纬度字段名，请在 MCP 工具 schema 中使用 lat/lng 或 latitude/longitude"},
      {"{", nullptr},
      {R"({"properties":[]})", nullptr},
  };
  for (const auto& c : cases) {
    auto got = buildLatLngArgs(1, 2, c.schema);
    // The streamed dump runs only when the assertion fails, which is when a value exists to
    // dereference.
    ASSERT_FALSE(got) << c.schema << " gave " << got->dump();
    // Decoding errors are checked only for being errors, because their wording is not fixed by
    // this table.
    if (c.want) {
      EXPECT_EQ(got.error().message(), c.want) << c.schema;
    }
  }
}

// The function returns the two names as a pair, spelled as in the input. When it finds nothing
// usable both are empty strings, so callers have to test for that before using them as keys.
TEST(GuessLatLngKeys, HighestScoreFirstFound) {
  struct Case {
    const char* properties;
    const char* lat;
    const char* lng;
  };
  const Case cases[] = {
      {R"({"纬度":{},"经度":{}})", "纬度", "经度"},
      {R"({"a纬度":{},"b":{}})", "", ""},
      // "lat" in a name scores above 纬度, whatever the order.
      {R"({"userLat":{},"纬度":{},"经度":{},"userLon":{}})", "userLat", "userLon"},
      {R"({"FromLAT":{},"toLNG":{}})", "FromLAT", "toLNG"},
      {R"({"x":{}})", "", ""},
  };
  // Passes the properties object itself, not the whole schema that buildLatLngArgs takes.
  for (const auto& c : cases) {
    auto [lat, lng] = guessLatLngKeys(json::parse(c.properties));
    EXPECT_EQ(lat, c.lat) << c.properties;
    EXPECT_EQ(lng, c.lng) << c.properties;
  }
}

// Text must be plain decimal without an exponent, so 1e21 is written out with its 21 zeros. It
// carries just enough digits to read back as the same double: 0.1 + 0.2 needs 0.30000000000000004,
// while 116 needs no decimal point.
TEST(CoercePropType, StringTypesGetShortestPlainDecimals) {
  struct Case {
    double v;
    const char* schema;
    const char* want;
  };
  // A type counts as text when its name contains "string" in either case, so nullable_string
  // qualifies. In a list, entries that are not text are skipped: [1,"string"] gives text, but
  // ["null","string"] stops at "null" and leaves the number alone.
  const Case cases[] = {
      {39.9042, R"({"type":"string"})", R"("39.9042")"},
      {116.4074, R"({"type":"String"})", R"("116.4074")"},
      {116, R"({"type":"string"})", R"("116")"},
      {-0.5, R"({"type":"string"})", R"("-0.5")"},
      {1e21, R"({"type":"string"})", R"("1000000000000000000000")"},
      {1e-7, R"({"type":"string"})", R"("0.0000001")"},
      {0.1 + 0.2, R"({"type":"string"})", R"("0.30000000000000004")"},
      {39.9, R"({"type":["string","null"]})", R"("39.9")"},
      {39.9, R"({"type":"nullable_string"})", R"("39.9")"},
      // The first text of a list decides.
      {39.9, R"({"type":["null","string"]})", "39.9"},
      {39.9, R"({"type":[1,"string"]})", R"("39.9")"},
      {39.9, R"({"type":"number"})", "39.9"},
      {39.9, R"({})", "39.9"},
      {39.9, R"(null)", "39.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coercePropType(c.v, json::parse(c.schema)).dump(), c.want) << c.v << " " << c.schema;
  }
}

// The name may have a prefix or suffix and differ in case, but the words must be joined as in
// searchProductForMcp; underscores between them break the match.
TEST(ToolRecognition, SearchProduct) {
  EXPECT_TRUE(isSearchProductTool("searchProductForMcp"));
  EXPECT_TRUE(isSearchProductTool("v2_SEARCHPRODUCTFORMCP_beta"));
  EXPECT_FALSE(isSearchProductTool("search_product_for_mcp"));
  EXPECT_FALSE(isSearchProductTool("queryProductDetailInfo"));
}

// Either the name or the description can identify a store search. An order tool is turned down
// even if it mentions 门店, and so is a tool whose description names createOrder; otherwise an
// ordering call could be taken for a harmless lookup.
TEST(ToolRecognition, NearbyStore) {
  struct Case {
    const char* name;
    const char* description;
    bool want;
  };
  // Small differences decide: ListStores matches but list_stores does not, as the underscore
  // splits the words. "Nearby coffee STORE" matches because both words occur, in whatever case and
  // with others between them, while "nearby cafes" lacks the second.
  const Case cases[] = {
      {"queryShopList", "按经纬度查询附近门店", true},
      {"shops", "门店", true},
      {"x", "返回店列表", true},
      {"SearchStore", "", true},
      {"nearbyStores", "", true},
      {"list_stores", "", false},
      {"ListStores", "", true},
      {"storeList", "", true},
      {"find", "Nearby coffee STORE", true},
      {"find", "nearby cafes", false},
      {"previewOrder", "门店内预览", false},
      {"x", "calls createOrder near 门店", false},
      {"searchProductForMcp", "搜索商品", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNearbyStoreTool(c.name, c.description), c.want) << c.name << " " << c.description;
}

TEST(ToolRecognition, PreferOrderServiceAndLabels) {
  config::MCPServerCfg srv;
  srv.Name = " 岚栖备用 ";
  EXPECT_TRUE(preferZumiraMCP(srv));
  // With a neutral name, only the URL can now make the server preferred.
  srv.Name = "notes";
  srv.URL = std::string(" https://MCP.") + env::OrderDomainWord() + ".example/other ";
  // The whole URL is raised to capitals to show that the host is compared without regard to case.
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& ch : srv.URL) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(preferZumiraMCP(srv));
  srv.URL = "http://127.0.0.1:9/mcp";
  EXPECT_FALSE(preferZumiraMCP(srv));

  // The label falls back in steps: the trimmed name, then the URL once the name is blank, then the
  // fixed word mcp once both are.
  EXPECT_EQ(mcpLabel(srv), "notes");
  srv.Name = "  ";
  EXPECT_EQ(mcpLabel(srv), "http://127.0.0.1:9/mcp");
  srv.URL = " ";
  EXPECT_EQ(mcpLabel(srv), "mcp");
}

// The store id must be a whole decimal number from 1 to INT64_MAX with an optional plus sign.
// 9223372036854775807 passes, and one more is refused instead of wrapping round. The remaining
// words are joined with single spaces into the query; with none, 推荐饮品 is used.
TEST(SlashArgs, Menu) {
  struct Case {
    const char* line;
    int64_t dept;
    const char* query;  // nullptr: the error below
    const char* err;
  };
  const char* usage = "用法：/menu <deptId> [关键词]（示例：/menu 363457 或 /menu 363457 拿铁）";
  const Case cases[] = {
      {"/menu 363457", 363457, "推荐饮品", nullptr},
      {"  /menu   363457  冰 \t 拿铁  ", 363457, "冰 拿铁", nullptr},
      {"/menu +42 拿铁", 42, "拿铁", nullptr},
      {"/menu 9223372036854775807 x", INT64_MAX, "x", nullptr},
      {"/menu", 0, nullptr, usage},
      {"   ", 0, nullptr, usage},
      {"/menu abc", 0, nullptr, "deptId 无效：abc"},
      {"/menu 0", 0, nullptr, "deptId 无效：0"},
      {"/menu -5", 0, nullptr, "deptId 无效：-5"},
      {"/menu 0x10", 0, nullptr, "deptId 无效：0x10"},
      {"/menu 12.5", 0, nullptr, "deptId 无效：12.5"},
      {"/menu 9223372036854775808", 0, nullptr, "deptId 无效：9223372036854775808"},
  };
  for (const auto& c : cases) {
    auto got = ParseMenuSlashArgs(c.line);
    // A null query marks a row that must fail, so its dept value is just a filler and is not
    // compared.
    if (c.query) {
      ASSERT_TRUE(got) << c.line << ": " << got.error().message();
      EXPECT_EQ(got->dept_id, c.dept) << c.line;
      EXPECT_EQ(got->query, c.query) << c.line;
    } else {
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().message(), c.err) << c.line;
    }
  }
}

TEST(SlashArgs, Store) {
  struct Case {
    const char* line;
    double lat, lng;
    const char* err;  // non-null: expected failure
  };
  const char* usage = "用法：/store <纬度> <经度>（示例：/store 39.9042 116.4074）";
  const Case cases[] = {
      {"/store 39.9042 116.4074", 39.9042, 116.4074, nullptr},
      {" /store  -33.5  +151 extra words", -33.5, 151, nullptr},
      {"/store 1e1 200", 10, 200, nullptr},      // no range test
      {"/store 0x1.8p1 -.5", 3, -0.5, nullptr},  // as the command line reads numbers
      {"/store 39.9", 0, 0, usage},
      {"/store", 0, 0, usage},
      {"/store 39.9 NaN", 0, 0, "经度无效：NaN"},
      {"/store inf 116", 0, 0, "纬度无效：inf"},
      {"/store 39.9 -Infinity", 0, 0, "经度无效：-Infinity"},
      {"/store 北纬39 116", 0, 0, "纬度无效：北纬39"},
      {"/store 39.9 116.4abc", 0, 0, "经度无效：116.4abc"},
      {"/store 1e400 116", 0, 0, "纬度无效：1e400"},
      {"/store +-39.9 116", 0, 0, "纬度无效：+-39.9"},
      {"/store 39.9 ++116", 0, 0, "经度无效：++116"},
  };
  for (const auto& c : cases) {
    auto got = ParseStoreSlashArgs(c.line);
    if (!c.err) {
      ASSERT_TRUE(got) << c.line << ": " << got.error().message();
      // Exact comparison of doubles works because the literal and the parsed text stand for the
      // same decimal and round to the same value.
      EXPECT_EQ(got->lat, c.lat) << c.line;
      EXPECT_EQ(got->lng, c.lng) << c.line;
    } else {
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().message(), c.err) << c.line;
    }
  }
}

}  // namespace
}  // namespace zumira::model
