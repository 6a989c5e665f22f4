#include "model/tool_loop.h"

#include "base/format.h"
#include "base/strings.h"
#include "env/vars.h"
#include "model/chat_client.h"
#include "model/order_guard.h"
#include "model/order_registry.h"
#include "model/payqr.h"
#include "model/request_body.h"
#include "model/tool_names.h"

namespace zumira::model {

const char* const kToolPolicyText =
    "当前会话已注册 MCP 工具。用户提出查询门店、搜索商品下单、改单、查订单等需求时，你必须调用对应工具完成真实操作，"
    "禁止在未调用工具时声称已下单或已查询。查订单/订单详情必须调用 "
    "queryOrderDetailInfo，禁止用对话记忆或已取消订单作答；"
    "会话内多笔订单时以最新未取消的 createOrder 为准。点单须严格按序：先 queryShopList 获取真实 deptId，再 "
    "searchProductForMcp，禁止编造 deptId；CLI 会拦截跳步调用。点单时遵循 zumira-order Skill：默认分步点单须让用户确认"
    "门店与商品；用户同句同时给出明确下单动词、门店线索与商品名时为一句话点单：须在同一轮工具链内自动走完 "
    "previewOrder→createOrder，禁止结尾反问是否下单；仅输入商品名时须列出 searchProductForMcp 结果并等待用户选定。"
    "查询门店所需经纬度由你根据用户表述自行解析或向用户确认获取，勿依赖地图类 MCP。列表类结果请用 JSON 数组（对象字段"
    "一致）或标准 Markdown 表格（| 列 |）输出，终端会自动渲染为对齐表格；勿手绘 ASCII 框线表格。";

namespace {

// The state of one call: what the user asked last, the ordering guard, the payment links and the
// two flags.
struct LoopState {
  std::string user_text;
  bool detail_intent = false;
  bool cancel_intent = false;
  orderCtx guard;
  std::vector<std::string> pay_urls;
  std::vector<std::string> refused_pay_urls;  // links from elsewhere, or not payment links
  bool detail_queried = false;
  bool cancelled = false;
};

chatMsg ToChatMsg(const Msg& m) {
  chatMsg c;
  c.Role = m.Role;
  c.Content = m.Content;
  c.ReasoningContent = m.ReasoningContent;
  return c;
}

chatMsg MakeChatMsg(std::string role, std::string content) {
  chatMsg c;
  c.Role = std::move(role);
  c.Content = std::move(content);
  return c;
}

// The system text with the tool policy, then the history from window.first on.
std::vector<chatMsg> OpeningMessages(std::string_view system, const std::vector<Msg>& history, historyWindow window) {
  std::vector<chatMsg> out;
  out.reserve(history.size() - window.first + 1);
  std::string sys = base::Trim(system);
  out.push_back(MakeChatMsg("system", sys.empty() ? std::string(kToolPolicyText) : sys + "\n\n" + kToolPolicyText));
  for (size_t i = window.first; i < history.size(); ++i) out.push_back(ToChatMsg(history[i]));
  return out;
}

// The guard starts from what the conversation's registry knows (nothing without one).
LoopState InitialState(const std::vector<Msg>& history, const OrderRegistry* registry) {
  LoopState st;
  if (registry) st.guard = orderCtx(registry->guardKnown());
  for (const auto& m : history) {
    if (m.Role == "user") st.user_text = m.Content;
  }
  st.detail_intent = IsOrderDetailIntent(st.user_text);
  st.cancel_intent = IsCancelOrderIntent(st.user_text);
  return st;
}

// Moves the waiting messages into the request body (made on first use) and asks the model.
base::Result<assistantMessage> AskModel(const toolLoopIO& io, const ToolLoopRequest& req,
                                        std::optional<requestBodyBuilder>& body, std::vector<chatMsg>& pending) {
  if (!body) {
    auto made = requestBodyBuilder::Make(std::string(req.model), req.defs, "auto");
    if (!made) return base::Fail(made.error());
    body = std::move(*made);
  }
  for (const auto& m : pending) {
    if (auto added = body->Add(m); !added) return base::Fail(added.error());
  }
  pending.clear();
  return io.ask(body->Body());
}

// Files the payment links of one tool result: those of the order service that are payment links
// are drawn later, the rest are refused.
void CollectPayURLs(std::vector<std::string> urls, bool from_order_service, bool created_order, LoopState& st) {
  std::vector<std::string> trusted;
  for (auto& u : urls) {
    if (from_order_service && isTrustedPayLink(u))
      trusted.push_back(std::move(u));
    else
      st.refused_pay_urls = appendUniquePayURLs(std::move(st.refused_pay_urls), {u});
  }
  if (trusted.empty()) return;
  // A new order's links replace those of earlier ones.
  std::vector<std::string> kept = created_order ? std::vector<std::string>{} : std::move(st.pay_urls);
  st.pay_urls = appendUniquePayURLs(std::move(kept), trusted);
}

// The progress line of a tool call: what the order service's tools do, the name of others.
std::string ToolProgressText(std::string_view base, std::string_view mcp_name) {
  static const std::pair<std::string_view, std::string_view> kTexts[] = {
      {"queryshoplist", "正在查询门店…"},
      {"searchproductformcp", "正在查询菜单…"},
      {"queryproductdetailinfo", "正在查询商品详情…"},
      {"switchproduct", "正在切换商品规格…"},
      {"previeworder", "正在预览订单…"},
      {"createorder", "正在创建订单…"},
      {"queryorderdetailinfo", "正在查询订单…"},
      {"cancelorder", "正在取消订单…"},
  };
  for (const auto& [tool, text] : kTexts) {
    if (base == tool) return std::string(text);
  }
  return "正在调用工具 " + std::string(mcp_name) + "…";
}

// Checks one tool call (order registry, ordering guard), runs it and returns the text the model
// gets as its answer.
std::string ExecuteToolCall(const toolLoopIO& io, const ToolLoopRequest& req, const ProgressFunc& progress,
                            const toolCallPart& call, LoopState& st) {
  const std::string& name = call.Function.Name;
  const std::string& args = call.Function.Arguments;
  auto it = req.routes.find(name);
  if (it == req.routes.end()) return "未知工具: " + name;
  const toolRoute& route = it->second;
  std::string base = mcpToolBase(route.mcpName);
  OrderRegistry* registry = req.registry;

  if (registry && (base == "queryorderdetailinfo" || base == "cancelorder")) {
    if (auto refusal = registry->validateOrderToolID(route.mcpName, parseOrderIDArg(args))) {
      return "工具错误: " + refusal->message();
    }
  }
  if (auto refusal = st.guard.validateToolCall(route.mcpName, args)) return "工具错误: " + refusal->message();

  progress(ToolProgressText(base, route.mcpName));
  mcpbridge::ToolResult res = io.call(route.sessionIdx, route.mcpName, args);
  if (res.Err) return "工具错误: " + res.Err->message();

  st.guard.ingestToolResult(route.mcpName, args, res.Text);
  if (registry) {
    // Kept at once, so a turn that fails later still leaves what the searches found.
    registry->setGuardKnown(st.guard.knowledge());
    registry->ingestToolResult(route.mcpName, args, res.Text);
    if (base == "cancelorder") st.cancelled = true;
    if (base == "queryorderdetailinfo") st.detail_queried = true;
  }
  CollectPayURLs(extractPayOrderURLsFromJSON(res.Text), io.order_service && io.order_service(route.sessionIdx),
                 base == "createorder", st);
  return std::move(res.Text);
}

// Queues the model's answer and, after it, one tool message per call it made.
void AnswerToolCalls(const toolLoopIO& io, const ToolLoopRequest& req, const ProgressFunc& progress,
                     const assistantMessage& answer, LoopState& st, std::vector<chatMsg>& pending) {
  chatMsg& a = pending.emplace_back();
  a.Role = answer.Role.empty() ? "assistant" : answer.Role;
  a.Content = answer.Content;
  a.ReasoningContent = answer.ReasoningContent;
  a.ToolCalls = answer.ToolCalls;
  for (const auto& call : answer.ToolCalls) {
    std::string text = ExecuteToolCall(io, req, progress, call, st);
    chatMsg& t = pending.emplace_back();
    t.Role = "tool";
    t.ToolCallID = call.ID;
    t.Content = std::move(text);
  }
}

// With an order registry: the reminder sent when the user asked for an order's details or its
// cancellation and the model answered without the tool; "" when none is due.
std::string OrderToolNudge(OrderRegistry* registry, const LoopState& st) {
  if (!registry) return "";
  auto order_id = [&] {
    std::string id = ExtractOrderIDFromUser(st.user_text);
    return id.empty() ? registry->LatestOrderID() : id;
  };
  if (st.detail_intent && !st.detail_queried) {
    std::string id = order_id();
    return id.empty()
               ? "【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo，禁止根据对话记忆编造订单状态；"
                 "用户未提供 orderId 时请向用户索要。"
               : base::Format(
                     "【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo(orderId=%q)，"
                     "仅可依据该工具返回展示；禁止使用已取消订单或历史对话中的旧状态作答。",
                     id);
  }
  if (st.cancel_intent && !st.cancelled) {
    std::string id = order_id();
    return id.empty() ? "【CLI】用户要取消订单。你必须在本轮调用 cancelOrder，禁止未调用工具就声称已取消。"
                      : base::Format("【CLI】用户要取消订单。你必须在本轮调用 cancelOrder(orderId=%q)。", id);
  }
  return "";
}

// The model's plain answer, with the payment QR block of the last payment link the order service
// returned, and a line for every link that was refused.
Msg FinalAnswer(assistantMessage answer, const LoopState& st) {
  Msg out;
  out.Role = answer.Role.empty() ? "assistant" : std::move(answer.Role);
  out.Content = st.pay_urls.empty() ? std::move(answer.Content) : appendPayQRBlocks(answer.Content, st.pay_urls);
  if (!st.refused_pay_urls.empty()) {
    while (out.Content.ends_with('\n')) out.Content.pop_back();
    if (!out.Content.empty()) out.Content += "\n\n";
    for (const auto& u : st.refused_pay_urls) out.Content += refusedPayLinkLine(u) + "\n";
  }
  out.ReasoningContent = std::move(answer.ReasoningContent);
  return out;
}

}  // namespace

base::Result<Msg> runToolLoop(const toolLoopIO& io, const ToolLoopRequest& req) {
  ProgressFunc report = req.progress ? req.progress : [](std::string_view) {};
  LoopState st = InitialState(req.history, req.registry);
  // A long conversation is sent from where it fits; the user hears of it once per turn.
  historyWindow window = boundHistory(req.history);
  if (std::string notice = historyNotice(window); !notice.empty()) report(notice);
  // Messages wait in `pending` until the next request's body takes them.
  std::vector<chatMsg> pending = OpeningMessages(req.system, req.history, window);
  std::optional<requestBodyBuilder> body;
  for (int round = 0; round < kMaxToolRounds; ++round) {
    report("模型推理中…");
    auto answer = AskModel(io, req, body, pending);
    if (!answer) return base::Fail(answer.error());
    if (!answer->ToolCalls.empty()) {
      // No request follows the last one, so its tool calls would run unseen: an order created
      // there would exist while the call reports failure.
      if (round + 1 == kMaxToolRounds) break;
      AnswerToolCalls(io, req, report, *answer, st, pending);
      continue;
    }
    if (std::string nudge = OrderToolNudge(req.registry, st); !nudge.empty()) {
      pending.push_back(MakeChatMsg("system", std::move(nudge)));
      continue;
    }
    return FinalAnswer(std::move(*answer), st);
  }
  return base::Fail("工具调用超过轮数上限");
}

base::Result<Msg> completeWithTools(const base::Context& ctx, const ChatEndpoint& endpoint, const ToolLoopRequest& req,
                                    toolSessions& sessions) {
  toolLoopIO io;
  io.ask = [&](const std::string& body) {
    return chatCompletionPreferStream(ctx, endpoint.cfg, endpoint.api_key, body, endpoint.reasoning);
  };
  io.call = [&](size_t session, std::string_view name, std::string_view args) {
    if (session >= sessions.size()) return mcpbridge::ToolResult{"", base::Error("工具会话不存在")};
    return sessions[session].CallTool(ctx, name, args);
  };
  io.order_service = [&](size_t session) {
    return session < sessions.size() && env::MatchZumiraOrderMCP(sessions[session].srv().URL);
  };
  return runToolLoop(io, req);
}

}  // namespace zumira::model
