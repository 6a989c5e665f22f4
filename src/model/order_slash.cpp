// The arguments of the chat's "/menu <deptId> [关键词]" and "/store <纬度> <经度>" lines.
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/number_text.h"
#include "base/strings.h"
#include "model/order_direct.h"

namespace zumira::model {
namespace {

// A finite 64-bit floating-point number, the whole text, read as the command line reads one.
std::optional<double> ParseFiniteFloat(std::string_view s) {
  auto v = base::ParseFloatText(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

}  // namespace

base::Result<MenuSlashArgs> ParseMenuSlashArgs(const std::string& line) {
  auto fields = base::Fields(base::Trim(line));
  if (fields.size() < 2) {
    return base::Fail("用法：/menu <deptId> [关键词]（示例：/menu 363457 或 /menu 363457 拿铁）");
  }
  auto id = base::ParseDecimalInt64(fields[1]);
  if (!id || *id <= 0) return base::Fail(base::Format("deptId 无效：%s", fields[1]));
  MenuSlashArgs out;
  out.dept_id = *id;
  std::vector<std::string> words(fields.begin() + 2, fields.end());
  out.query = words.empty() ? "推荐饮品" : base::JoinStrings(words, " ");
  return out;
}

base::Result<StoreSlashArgs> ParseStoreSlashArgs(const std::string& line) {
  auto fields = base::Fields(base::Trim(line));
  if (fields.size() < 3) return base::Fail("用法：/store <纬度> <经度>（示例：/store 39.9042 116.4074）");
  auto lat = ParseFiniteFloat(fields[1]);
  if (!lat) return base::Fail(base::Format("纬度无效：%s", fields[1]));
  auto lng = ParseFiniteFloat(fields[2]);
  if (!lng) return base::Fail(base::Format("经度无效：%s", fields[2]));
  return StoreSlashArgs{*lat, *lng};
}

}  // namespace zumira::model
