#include "model/tool_loop.h"

#include "base/format.h"
#include "base/strings.h"
#include "model/chat_client.h"
#include "model/order_guard.h"
#include "model/order_registry.h"
#include "model/payqr.h"
#include "model/request_body.h"
#include "model/tool_names.h"

namespace zumira::model {

const char* const kToolPolicyText =
    "当前会话已注册 MCP 工具。用户提出查询门店、搜索商品下单、改单、查订单等需求时，你必须调用对应工具完成真实操作，"
    "禁止在未调用工具时声称已下单或已查询。查订单/订单详情必须调用 queryOrderDetailInfo，禁止用对话记忆或已取消订单作答；"
    "会话内多笔订单时以最新未取消的 createOrder 为准。点单须严格按序：先 queryShopList 获取真实 deptId，再 "
    "searchProductForMcp，禁止编造 deptId；CLI 会拦截跳步调用。点单时遵循 zumira-order Skill：默认分步点单须让用户确认"
    "门店与商品；用户同句同时给出明确下单动词、门店线索与商品名时为一句话点单：须在同一轮工具链内自动走完 "
    "previewOrder→createOrder，禁止结尾反问是否下单；仅输入商品名时须列出 searchProductForMcp 结果并等待用户选定。"
    "查询门店所需经纬度由你根据用户表述自行解析或向用户确认获取，勿依赖地图类 MCP。列表类结果请用 JSON 数组（对象字段"
    "一致）或标准 Markdown 表格（| 列 |）输出，终端会自动渲染为对齐表格；勿手绘 ASCII 框线表格。";

namespace {

// The state of one call: the ordering guard, the payment links and the two flags.
struct loopState {
  orderCtx guard;
  std::vector<std::string> payURLs;
  bool detailQueried = false;
  bool cancelled = false;
};

std::string executeToolCall(const toolLoopIO& io, const toolRoutes& routes, const ProgressFunc& progress,
                            const toolCallPart& call, OrderRegistry* registry, loopState& st) {
  const std::string& name = call.Function.Name;
  const std::string& args = call.Function.Arguments;
  auto it = routes.find(name);
  if (it == routes.end()) return "未知工具: " + name;
  const toolRoute& route = it->second;
  std::string base = mcpToolBase(route.mcpName);

  if (registry && (base == "queryorderdetailinfo" || base == "cancelorder")) {
    if (auto refusal = registry->validateOrderToolID(route.mcpName, parseOrderIDArg(args))) {
      return "工具错误: " + refusal->message();
    }
  }
  if (auto refusal = st.guard.validateToolCall(route.mcpName, args)) return "工具错误: " + refusal->message();

  progress("MCP 工具调用中…");
  mcpbridge::ToolResult res = io.call(route.sessionIdx, route.mcpName, args);
  if (!res.ok()) return "工具错误: " + res.Err->message();

  st.guard.ingestToolResult(route.mcpName, args, res.Text);
  if (registry) {
    registry->ingestToolResult(route.mcpName, args, res.Text);
    if (base == "cancelorder") st.cancelled = true;
    if (base == "queryorderdetailinfo") st.detailQueried = true;
  }
  auto urls = extractPayOrderURLsFromJSON(res.Text);
  if (!urls.empty()) {
    st.payURLs = appendUniquePayURLs(base == "createorder" ? std::vector<std::string>{} : std::move(st.payURLs), urls);
  }
  return std::move(res.Text);
}

chatMsg toChatMsg(const Msg& m) {
  chatMsg c;
  c.Role = m.Role;
  c.Content = m.Content;
  c.ReasoningContent = m.ReasoningContent;
  return c;
}

}  // namespace

base::Result<Msg> runToolLoop(const toolLoopIO& io, const std::string& model, const std::string& system,
                              const toolRoutes& routes, const ProgressFunc& progress, const std::vector<Msg>& history,
                              const std::vector<chatToolDef>& defs, OrderRegistry* registry) {
  ProgressFunc report = progress ? progress : [](std::string_view) {};
  // Messages wait in `pending` until the next request's body takes them.
  std::vector<chatMsg> pending;
  std::string sys = base::Trim(system);
  chatMsg& first = pending.emplace_back();
  first.Role = "system";
  first.Content = sys.empty() ? std::string(kToolPolicyText) : sys + "\n\n" + kToolPolicyText;
  std::string user_text;
  for (const auto& m : history) {
    pending.push_back(toChatMsg(m));
    if (m.Role == "user") user_text = m.Content;
  }
  const bool detail_intent = IsOrderDetailIntent(user_text);
  const bool cancel_intent = IsCancelOrderIntent(user_text);

  loopState st;
  std::optional<requestBodyBuilder> body;
  for (int round = 0; round < kMaxToolRounds; ++round) {
    report("模型推理中…");
    if (!body) {
      auto made = requestBodyBuilder::Make(model, defs, "auto");
      if (!made) return base::Fail(made.error());
      body = std::move(*made);
    }
    for (const auto& m : pending) {
      if (auto added = body->Add(m); !added) return base::Fail(added.error());
    }
    pending.clear();
    auto answer = io.ask(body->Body());
    if (!answer) return base::Fail(answer.error());

    if (!answer->ToolCalls.empty()) {
      // No request follows the last one, so its tool calls would run unseen: an order created
      // there would exist while the call reports failure.
      if (round + 1 == kMaxToolRounds) break;
      chatMsg& a = pending.emplace_back();
      a.Role = answer->Role.empty() ? "assistant" : answer->Role;
      a.Content = answer->Content;
      a.ReasoningContent = answer->ReasoningContent;
      a.ToolCalls = answer->ToolCalls;
      for (const auto& call : answer->ToolCalls) {
        std::string text = executeToolCall(io, routes, report, call, registry, st);
        chatMsg& t = pending.emplace_back();
        t.Role = "tool";
        t.ToolCallID = call.ID;
        t.Content = std::move(text);
      }
      continue;
    }

    if (registry) {
      auto order_id = [&] {
        std::string id = ExtractOrderIDFromUser(user_text);
        return id.empty() ? registry->LatestOrderID() : id;
      };
      std::string nudge;
      if (detail_intent && !st.detailQueried) {
        std::string id = order_id();
        nudge = id.empty() ? "【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo，禁止根据对话记忆编造订单状态；"
                             "用户未提供 orderId 时请向用户索要。"
                           : base::Format("【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo(orderId=%q)，"
                                          "仅可依据该工具返回展示；禁止使用已取消订单或历史对话中的旧状态作答。",
                                          id);
      } else if (cancel_intent && !st.cancelled) {
        std::string id = order_id();
        nudge = id.empty() ? "【CLI】用户要取消订单。你必须在本轮调用 cancelOrder，禁止未调用工具就声称已取消。"
                           : base::Format("【CLI】用户要取消订单。你必须在本轮调用 cancelOrder(orderId=%q)。", id);
      }
      if (!nudge.empty()) {
        chatMsg& n = pending.emplace_back();
        n.Role = "system";
        n.Content = std::move(nudge);
        continue;
      }
    }

    Msg out;
    out.Role = answer->Role.empty() ? "assistant" : std::move(answer->Role);
    out.Content = appendPayQRBlocks(answer->Content, st.payURLs);
    out.ReasoningContent = std::move(answer->ReasoningContent);
    return out;
  }
  return base::Fail("工具调用超过轮数上限");
}

base::Result<Msg> completeWithTools(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                    const std::string& system, const toolRoutes& routes,
                                    const ProgressFunc& progress, const std::vector<Msg>& history,
                                    toolSessions& sessions, const std::vector<chatToolDef>& defs,
                                    const ReasoningFunc& reasoning, OrderRegistry* registry) {
  toolLoopIO io;
  io.ask = [&](const std::string& body) { return chatCompletionPreferStream(ctx, cfg, api_key, body, reasoning); };
  io.call = [&](size_t session, std::string_view name, std::string_view args) {
    if (session >= sessions.size()) return mcpbridge::ToolResult{"", base::Error("工具会话不存在")};
    return sessions[session].CallTool(ctx, name, args);
  };
  return runToolLoop(io, cfg.Model.Model, system, routes, progress, history, defs, registry);
}

}  // namespace zumira::model
