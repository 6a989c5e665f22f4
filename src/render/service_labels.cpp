/*
 * Keeps one table of service field names with their Chinese labels and units, and looks a name up
 * in it. The table's order is data too: the position of the match is returned as the rank by which
 * service_view sorts table columns and record lines, so moving an entry changes the layout on
 * screen.
 */
#include "render/service_labels.h"

#include <array>

namespace zumira::render {
namespace {

// An entry that gives no unit is kPlain. deptName stands at index 0 and orderId at 1, so a table
// holding both starts with 门店.
constexpr std::array kLabels = {
    FieldLabel{"deptName", "门店"},
    FieldLabel{"orderId", "订单号"},
    FieldLabel{"status", "状态"},
    FieldLabel{"productName", "商品"},
    FieldLabel{"skuName", "规格"},
    FieldLabel{"couponName", "优惠券"},
    FieldLabel{"address", "地址"},
    FieldLabel{"businessHours", "营业时间"},
    FieldLabel{"distance", "距离", FieldUnit::kMeters},
    FieldLabel{"description", "说明"},
    FieldLabel{"amount", "数量"},
    FieldLabel{"price", "单价", FieldUnit::kYuan},
    FieldLabel{"totalPrice", "小计", FieldUnit::kYuan},
    FieldLabel{"totalAmount", "商品金额", FieldUnit::kYuan},
    FieldLabel{"discountAmount", "优惠", FieldUnit::kYuan},
    FieldLabel{"threshold", "满额门槛", FieldUnit::kYuan},
    FieldLabel{"payAmount", "应付", FieldUnit::kYuan},
    FieldLabel{"takeMealCode", "取餐码"},
    FieldLabel{"createTime", "下单时间"},
    FieldLabel{"cancelTime", "取消时间"},
    FieldLabel{"payOrderUrl", "支付链接"},
    FieldLabel{"deptId", "门店编号"},
    FieldLabel{"productId", "商品编号"},
    FieldLabel{"skuCode", "规格编码"},
    FieldLabel{"couponCode", "券码"},
    FieldLabel{"attributeCodeList", "规格属性编码"},
    FieldLabel{"latitude", "纬度"},
    FieldLabel{"longitude", "经度"},
    FieldLabel{"productList", "商品"},
    FieldLabel{"couponList", "已用优惠券"},
    FieldLabel{"availableCouponList", "可用优惠券"},
    FieldLabel{"attributes", "规格选项"},
    FieldLabel{"options", "选项"},
    FieldLabel{"name", "名称"},
    FieldLabel{"code", "编码"},
};

}  // namespace

std::optional<LabelledField> serviceFieldLabel(std::string_view field) {
  for (size_t i = 0; i < kLabels.size(); ++i) {
    // The match is exact, case included: "orderId" yields rank 1, "orderid" yields nothing.
    if (kLabels[i].field == field) return LabelledField{kLabels[i], i};
  }
  return std::nullopt;
}

}  // namespace zumira::render
