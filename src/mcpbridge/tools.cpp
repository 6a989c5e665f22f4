/*
 * Translates between JSON-RPC payloads and the tool types: replies become Tool lists or a
 * ToolResult, and a caller's argument text becomes request params. The reply parsers reuse the
 * JSON tree that came with the RawValue and parse the text when there is none. Listing walks the
 * tree and the raw text side by side, because schemas are kept as the server wrote them. The two
 * differ in strictness: a malformed listing is an error, while an unexpected call result is
 * returned as plain text.
 */
#include "mcpbridge/tools.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "mcpbridge/raw_json.h"

namespace zumira::mcpbridge {
namespace {

// One listed tool; null gives an empty tool.
base::Result<Tool> decodeTool(std::string_view raw, const base::Json& value) {
  auto rec = base::JsonRecord::Of(value, "mcpbridge.Tool");
  if (!rec) return base::Fail(rec.error());
  Tool t;
  if (auto st = rec->String("name", t.Name); !st) return base::Fail(st.error());
  if (auto st = rec->String("description", t.Description); !st) return base::Fail(st.error());
  // Cut out of the raw text instead of being dumped from the tree, which could change its layout
  // or key order.
  if (value.is_object()) t.InputSchema = rawMemberFor(raw, value, "inputSchema");
  return t;
}

base::Result<std::vector<Tool>> decodeToolList(std::string_view raw, const base::Json& list) {
  std::vector<Tool> tools;
  auto elems = rawArrayElements(raw);
  size_t i = 0;
  for (const auto& item : list) {
    // Raw elements are matched to parsed ones by position. Should the raw split give fewer, the
    // rest get an empty view instead of an index past the end.
    std::string_view item_raw = i < elems.size() ? elems[i] : std::string_view();
    ++i;
    auto t = decodeTool(item_raw, item);
    // One bad entry fails the whole list; no partial result is returned.
    if (!t) return base::Fail(t.error());
    tools.push_back(std::move(*t));
  }
  return tools;
}

base::Result<std::vector<Tool>> decodeToolsObject(std::string_view raw, const base::Json& value) {
  auto rec = base::JsonRecord::Of(value, "mcpbridge.toolsListResult");
  if (!rec) return base::Fail(rec.error());
  const base::Json* tools = rec->Find("tools");
  // A missing or null "tools" means a server without tools, not a failure.
  if (!tools || tools->is_null()) return std::vector<Tool>{};
  if (!tools->is_array()) return base::Fail(rec->TypeError("tools", *tools, "[]mcpbridge.Tool"));
  // Kept in a named local because decodeToolList works on a view of it.
  std::string tools_raw = rawMemberFor(raw, value, "tools");
  return decodeToolList(tools_raw, *tools);
}

}  // namespace

base::Result<std::vector<Tool>> parseToolsListResult(std::string_view raw) {
  return parseToolsListResult(RawValue{std::string(raw), nullptr});
}

ToolResult parseToolCallResult(std::string_view raw) {
  return parseToolCallResult(RawValue{std::string(raw), nullptr});
}

base::Result<std::vector<Tool>> parseToolsListResult(const RawValue& value) {
  std::string_view raw = value.text;
  // Owns the tree when value brings none. parsed then points into it, so it has to live until the
  // end of the function.
  base::Result<base::Json> own;
  const base::Json* parsed = value.parsed.get();
  if (!parsed) {
    own = base::ParseJson(raw);
    if (!own) return base::Fail(own.error());
    parsed = &*own;
  }
  // The standard form {"tools": [...]} is tried first, then a bare [...]. If both fail, the error
  // of the object form is returned, since that is the shape expected of a server.
  auto as_object = decodeToolsObject(raw, *parsed);
  if (as_object) return as_object;
  if (!parsed->is_array()) return as_object;
  auto as_list = decodeToolList(raw, *parsed);
  if (as_list) return as_list;
  return as_object;
}

ToolResult parseToolCallResult(const RawValue& value) {
  std::string_view raw = value.text;
  // Any departure from the expected shape ends here: the caller gets the trimmed reply text and no
  // error, so an answer in an unusual form is not lost.
  auto fallback = [raw] { return ToolResult{base::Trim(raw), std::nullopt}; };
  base::Result<base::Json> own;
  const base::Json* parsed = value.parsed.get();
  if (!parsed) {
    own = base::ParseJson(raw);
    if (!own) return fallback();
    parsed = &*own;
  }
  auto rec = base::JsonRecord::Of(*parsed, "mcpbridge.toolCallResult");
  if (!rec) return fallback();
  bool is_error = false;
  if (!rec->Bool("isError", is_error)) return fallback();
  std::string text;
  if (const base::Json* content = rec->Find("content"); content && !content->is_null()) {
    if (!content->is_array()) return fallback();
    for (const auto& item : *content) {
      auto irec = base::JsonRecord::Of(item, "mcpbridge.contentItem");
      if (!irec) return fallback();
      std::string type, item_text;
      // A wrongly typed field discards the text gathered so far and returns the whole raw reply
      // instead.
      if (!irec->String("type", type) || !irec->String("text", item_text)) return fallback();
      // Pieces are joined without a separator, "a" and "b" giving "ab"; items of other types add
      // nothing.
      if (type == "text") text += item_text;
    }
  }
  // The text is given twice, as result and as error, so a caller that looks at either one sees the
  // server's message.
  if (is_error && !base::IsBlank(text)) return ToolResult{text, base::Error(text)};
  return ToolResult{std::move(text), std::nullopt};
}

// Absent arguments become {}, so that the request carries an object; other text must parse as JSON
// or the call fails before being sent.
base::Result<base::Json> toolArguments(std::string_view args) {
  if (args.empty() || args == "null") return base::Json::object();
  return base::ParseJson(args);
}

base::Json toolsCallParams(std::string_view name, const base::Json& arguments) {
  base::Json params = base::Json::object();
  params["arguments"] = arguments;
  params["name"] = std::string(name);
  return params;
}

}  // namespace zumira::mcpbridge
