// `zumira store`, `menu`, `product` and `order preview|create|detail|cancel`: the order service
// without a model. Arguments are checked here before anything is loaded or sent. On a terminal
// the answer is drawn for people (a table or a record fitted to the width); with --json, or to a
// pipe or a file, the service's text is printed unchanged. An answer that reports a failure ends
// the command with its message.
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "cli/command/strconv.h"
#include "cli/commands.h"
#include "config/config.h"
#include "model/order_direct.h"
#include "oneshot/prompt.h"
#include "render/service_view.h"

namespace zumira::cli {
namespace {

using command::Command;
using Args = std::vector<std::string>;

// The search text of menu and product when only a deptId is given.
constexpr const char* kDefaultQuery = "推荐饮品";

// Accepts a decimal number above zero with blanks around it: " 12 " gives 12, while "0", "-3" and
// "abc" fail with a message that names the field and repeats the text.
base::Result<int64_t> parsePositiveInt64(std::string_view field, const std::string& text) {
  auto v = base::ParseDecimalInt64(base::TrimView(text));
  if (!v || *v <= 0) return base::Fail(base::Format("%s 无效：%s", field, text));
  return *v;
}

// A double can hold NaN and infinity, but neither is a coordinate. Both the positional arguments
// of store and the flags of order create pass through here.
base::Status validateFloat(std::string_view field, double v) {
  if (std::isnan(v) || std::isinf(v)) return base::Fail(base::Format("%s 无效", field));
  return base::Ok();
}

// The text is parsed first and the value tested afterwards. StoreAction drops the error returned
// here and words its own, with the argument as typed.
base::Result<double> parseFloatArg(std::string_view field, const std::string& text) {
  auto v = command::ParseFloatText(base::TrimView(text));
  if (!v) return base::Fail(v.error());
  if (auto st = validateFloat(field, *v); !st) return base::Fail(st.error());
  return *v;
}

// The items of the --product flags.
base::Result<std::vector<model::OrderProductItem>> productItems(const Command& cmd) {
  auto entries = cmd.GetStrings("product");
  if (!entries) return base::Fail(entries.error());
  if (entries->empty()) return base::Fail("请至少传入一个 --product，格式 productId:skuCode[:amount]");
  std::vector<model::OrderProductItem> items;
  for (const auto& entry : *entries) {
    // "12:ABC" gives two pieces and "12:ABC:3" three; "12" and "12:A:B:3" are refused. The colon
    // always separates, so a skuCode cannot contain one.
    auto pieces = base::Split(base::Trim(entry), ":");
    if (pieces.size() < 2 || pieces.size() > 3) {
      return base::Fail(base::Format("商品参数无效：%s，格式 productId:skuCode[:amount]", entry));
    }
    model::OrderProductItem item;
    auto id = parsePositiveInt64("productId", pieces[0]);
    if (!id) return base::Fail(id.error());
    item.ProductID = *id;
    item.SkuCode = base::Trim(pieces[1]);
    if (item.SkuCode.empty()) return base::Fail("skuCode 不能为空");
    item.Amount = 1;
    // The amount is optional, and a blank third piece keeps the default: "12:ABC:" orders one,
    // "12:ABC:3" orders three, and "12:ABC:0" is an error.
    if (pieces.size() == 3 && !base::IsBlank(pieces[2])) {
      auto amount = parsePositiveInt64("amount", pieces[2]);
      if (!amount) return base::Fail(amount.error());
      item.Amount = *amount;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Drops blank entries and trims the others, keeping their order and any duplicates: {" a ", "",
// "b"} becomes {"a", "b"}.
std::vector<std::string> cleanStrings(const Args& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    std::string t = base::Trim(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The actions call this after checking their arguments, so a mistyped argument is reported even
// when the configuration cannot be loaded.
base::Result<config::Config> loadConfig(const Command& cmd) {
  auto flag = cmd.GetString("config");
  if (!flag) return base::Fail(flag.error());
  return config::Load(*flag);
}

// The shared last step of the actions. It takes the call's Result directly, so an error of the
// call itself ends here without output, while an answer that arrived but reports a failure is
// handled further down.
base::Status printResult(const Command& cmd, const base::Result<std::string>& text) {
  if (!text) return base::Fail(text.error());
  auto json = cmd.GetBool("json");
  if (!json) return base::Fail(json.error());
  // Worked out before the output form is chosen, because both forms need it.
  std::optional<std::string> failure = render::serviceAnswerFailure(*text);
  render::DisplayWidth width = oneshot::promptOutputWidth();
  std::optional<std::string> shown;
  if (!*json && width.tables == render::TableFit::kFitWidth) {
    // For a person the message replaces the answer. On the other path the text is printed first
    // and the failure returned after it, so a script gets both the body and a failed command.
    if (failure) return base::Fail(*failure);
    shown = render::formatServiceAnswer(*text, width.columns);
  }
  // The text itself is printed when no view was asked for and also when formatServiceAnswer has
  // none for it. It passes through StripControls on this path.
  cmd.Out() << (shown ? *shown : base::StripControls(*text)) << "\n";
  cmd.Out().flush();
  if (failure) return base::Fail(*failure);
  return base::Ok();
}

// Range(2, 3) in AddStoreCommand guarantees the two coordinates; only the shop name may be
// missing, and it is then sent as an empty string. On the command line the name comes last, but
// the call takes it before the coordinates.
base::Status StoreAction(Command& cmd, const Args& args) {
  auto lat = parseFloatArg("纬度", args[0]);
  if (!lat) return base::Fail(base::Format("纬度无效：%s", args[0]));
  auto lng = parseFloatArg("经度", args[1]);
  if (!lng) return base::Fail(base::Format("经度无效：%s", args[1]));
  std::string name = args.size() > 2 ? base::Trim(args[2]) : "";
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  return printResult(cmd, model::CallQueryShopListMCP(cmd.Context(), *cfg, name, *lat, *lng));
}

// menu and product.
base::Status SearchAction(Command& cmd, const Args& args) {
  auto dept = parsePositiveInt64("deptId", args[0]);
  if (!dept) return base::Fail(dept.error());
  // AtLeast(1) guarantees args[0], so begin() + 1 is a valid start even when no words follow. The
  // words are joined by single spaces: "menu 5 冰 拿铁" searches for "冰 拿铁".
  Args words(args.begin() + 1, args.end());
  std::string query = words.empty() ? kDefaultQuery : base::JoinStrings(words, " ");
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  return printResult(cmd, model::CallSearchProductMCP(cmd.Context(), *cfg, *dept, query));
}

// The deptId and all --product entries are parsed before the configuration is loaded, so one bad
// entry stops the command before the service is called.
base::Status PreviewAction(Command& cmd, const Args& args) {
  auto dept = parsePositiveInt64("deptId", args[0]);
  if (!dept) return base::Fail(dept.error());
  auto items = productItems(cmd);
  if (!items) return base::Fail(items.error());
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  return printResult(cmd, model::CallPreviewOrderMCP(cmd.Context(), *cfg, *dept, *items));
}

// Follows the same path as PreviewAction with coordinates and coupons added. Here lat and lng are
// flags that GetFloat returns as numbers, so only the test for NaN and infinity is left to do.
base::Status CreateAction(Command& cmd, const Args& args) {
  auto dept = parsePositiveInt64("deptId", args[0]);
  if (!dept) return base::Fail(dept.error());
  auto lat = cmd.GetFloat("lat");
  if (!lat) return base::Fail(lat.error());
  if (auto st = validateFloat("纬度", *lat); !st) return st;
  auto lng = cmd.GetFloat("lng");
  if (!lng) return base::Fail(lng.error());
  if (auto st = validateFloat("经度", *lng); !st) return st;
  auto items = productItems(cmd);
  if (!items) return base::Fail(items.error());
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  // Coupons are optional: with none given, or only blank ones, an empty list is sent.
  auto coupons = cmd.GetStrings("coupon");
  if (!coupons) return base::Fail(coupons.error());
  return printResult(cmd,
                     model::CallCreateOrderMCP(cmd.Context(), *cfg, *dept, *items, *lat, *lng, cleanStrings(*coupons)));
}

// The id stays text and is not parsed as a number; it only has to be non-blank after trimming.
base::Result<std::string> orderIDArg(const Args& args) {
  std::string id = base::Trim(args[0]);
  if (id.empty()) return base::Fail("orderId 不能为空");
  return id;
}

base::Status DetailAction(Command& cmd, const Args& args) {
  auto id = orderIDArg(args);
  if (!id) return base::Fail(id.error());
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  return printResult(cmd, model::CallQueryOrderDetailMCP(cmd.Context(), *cfg, *id));
}

base::Status CancelAction(Command& cmd, const Args& args) {
  auto id = orderIDArg(args);
  if (!id) return base::Fail(id.error());
  auto cfg = loadConfig(cmd);
  if (!cfg) return base::Fail(cfg.error());
  return printResult(cmd, model::CallCancelOrderMCP(cmd.Context(), *cfg, *id));
}

// Shared by preview and create, which read the flag through the same productItems.
constexpr const char* kProductHelp = "商品，格式 productId:skuCode[:amount]，可重复";

// Every command that prints an answer of the service can print it as it came.
Command& WithJSON(Command& cmd) {
  // printResult reads this flag, so a command whose action ends there has to be registered through
  // WithJSON. The same command is returned so that the calls can be chained.
  cmd.Options().Bool("json", false, "输出订单服务返回的原始 JSON");
  return cmd;
}

}  // namespace

void AddStoreCommand(command::Command& root) {
  WithJSON(root.AddCommand("store <纬度> <经度> [门店名]", "查询附近门店"))
      .SetArgs(command::ArgsRule::Range(2, 3))
      .SetAction(StoreAction);
}

// Runs the same action as product; the two differ only in name, help text and the alias
// "products".
void AddMenuCommand(command::Command& root) {
  WithJSON(root.AddCommand("menu <deptId> [关键词...]", "查询门店饮品菜单"))
      .SetArgs(command::ArgsRule::AtLeast(1))
      .SetAction(SearchAction);
}

void AddProductCommand(command::Command& root) {
  WithJSON(root.AddCommand("product <deptId> [关键词...]", "查询门店商品"))
      .SetAliases({"products"})
      .SetArgs(command::ArgsRule::AtLeast(1))
      .SetAction(SearchAction);
}

void AddOrderCommand(command::Command& root) {
  auto& order = root.AddCommand("order", "订单预览、创建、详情与取消");

  auto& preview = WithJSON(order.AddCommand("preview <deptId>", "预览订单"));
  preview.SetArgs(command::ArgsRule::Exact(1)).SetAction(PreviewAction);
  preview.Options().StringArray("product", 'p', {}, kProductHelp).Required();

  auto& create = WithJSON(order.AddCommand("create <deptId>", "创建订单"));
  create.SetArgs(command::ArgsRule::Exact(1)).SetAction(CreateAction);
  // Zero is a valid coordinate, so the default could not be told from a real value; Required()
  // makes the user state both.
  create.Options().Float("lat", 0, "纬度").Required();
  create.Options().Float("lng", 0, "经度").Required();
  create.Options().StringArray("product", 'p', {}, kProductHelp).Required();
  create.Options().StringArray("coupon", {}, "优惠券编码，来自 previewOrder 返回，可重复");

  WithJSON(order.AddCommand("detail <orderId>", "查看订单详情"))
      .SetArgs(command::ArgsRule::Exact(1))
      .SetAction(DetailAction);
  WithJSON(order.AddCommand("cancel <orderId>", "取消订单"))
      .SetArgs(command::ArgsRule::Exact(1))
      .SetAction(CancelAction);
}

}  // namespace zumira::cli
