// Payment links and their QR blocks: links found in tool results, removed from the model's answer
// and replaced by one 【扫码支付】 block drawn with text characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"

namespace zumira::model {

inline constexpr std::string_view kPayQRMarker = "【扫码支付】";

// The payOrderUrl / pay_order_url found at any depth of a JSON result (none or one).
std::vector<std::string> extractPayOrderURLsFromJSON(std::string_view result);
std::string findPayOrderURLValue(const base::Json& value);
// Appends the trimmed, non-empty URLs not yet in list.
std::vector<std::string> appendUniquePayURLs(std::vector<std::string> list, const std::vector<std::string>& urls);

// Whether a link may be drawn as the payment QR: weixin://wxpay/…, https on the order service's web
// domain or one of its subdomains, or http(s) on a loopback host (the sandbox). The scheme and host
// are parsed; the link must be printable ASCII without blanks, backslashes or user information.
bool isTrustedPayLink(std::string_view url);
// The line shown instead of a block for a refused link: "已拒绝不可信的支付链接：<host>".
std::string refusedPayLinkLine(std::string_view url);

// The answer without payment links and earlier blocks, with one block for the last URL: the
// marker line, the drawing, and the link on a line of its own
// ("\n\n【扫码支付】\n<drawing>\n<url>\n"). The URLs must be trusted (isTrustedPayLink).
std::string appendPayQRBlocks(std::string_view answer, const std::vector<std::string>& urls);
std::string stripPayURLsFromReply(std::string_view text, const std::vector<std::string>& urls);
std::string stripExistingPayQRBlocks(std::string_view text);
std::string markdownTargetURL(std::string_view md);
bool isPayURL(std::string_view url);

// Rows of modules, true = dark.
using QRMatrix = std::vector<std::vector<bool>>;
// Level M, smallest version, no quiet zone of the encoder's own.
base::Result<QRMatrix> encodeQR(std::string_view text);
// The drawing with a margin of 2 light modules: coloured blanks under Apple's Terminal, else half blocks.
base::Result<std::string> renderPayQRCode(std::string_view url);
bool useANSIQRCodeForTerminal();
std::string renderQRANSI(const QRMatrix& m, int margin);
std::string renderQRSmall(const QRMatrix& m, int margin);

// Whether a line belongs to a text drawing of a QR code (half blocks, Braille, coloured blanks).
bool isASCIIQRLine(std::string_view line);

}  // namespace zumira::model
