// The reference decoder of stream events: the project's generic JSON tree and record reader.
#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "model/stream_chunk.h"

namespace zumira::model {
namespace {

using base::Json;
using base::JsonRecord;

// A record over an object or null; false for any other value.
bool Record(const Json& v, std::optional<JsonRecord>& out) {
  auto rec = JsonRecord::Of(v, "streamChunk");
  if (!rec) return false;
  out.emplace(*rec);
  return true;
}

bool ToolCall(const Json& tc, streamToolCallDelta* out) {
  std::optional<JsonRecord> rec;
  if (!Record(tc, rec)) return false;
  streamToolCallDelta scratch;
  streamToolCallDelta& d = out ? *out : scratch;
  // Index is assigned only for a present, non-null member, so a call without an index stays
  // distinct from one with index 0.
  if (const Json* idx = rec->Find("index"); idx && !idx->is_null()) {
    int64_t v = 0;
    if (!rec->Int("index", v)) return false;
    d.Index = v;
  }
  if (!rec->String("id", d.ID) || !rec->String("type", d.Type)) return false;
  const Json* fn = rec->Find("function");
  // An absent "function" leaves Name and Arguments empty; a null one passes through Record
  // instead, which takes null as a record.
  if (!fn) return true;
  std::optional<JsonRecord> f;
  return Record(*fn, f) && f->String("name", d.Name) && f->String("arguments", d.Arguments);
}

bool Choice(const Json& choice, streamDelta* out) {
  std::optional<JsonRecord> rec;
  if (!Record(choice, rec)) return false;
  // Read only for its type: a finish_reason of 5 fails the payload, while a string is dropped.
  std::string finish;
  if (!rec->String("finish_reason", finish)) return false;
  const Json* delta = rec->Find("delta");
  if (!delta) return true;
  std::optional<JsonRecord> d;
  if (!Record(*delta, d)) return false;
  // Choices after the first decode into this throwaway, so a wrong type in them still fails the
  // payload.
  streamDelta scratch;
  streamDelta& o = out ? *out : scratch;
  if (!d->String("role", o.Role) || !d->String("content", o.Content) ||
      !d->String("reasoning_content", o.ReasoningContent)) {
    return false;
  }
  const Json* calls = d->Find("tool_calls");
  if (!calls || calls->is_null()) return true;
  if (!calls->is_array()) return false;
  for (const auto& tc : *calls) {
    // The entry is added before it is decoded, and its pointer is used only within this call, as
    // the next emplace_back may move the entries.
    if (!ToolCall(tc, &o.ToolCalls.emplace_back())) return false;
  }
  return true;
}

}  // namespace

bool decodeStreamChunkGeneric(std::string_view payload, streamChunk& out) {
  out.Clear();
  // A raw NUL is never valid JSON, but nlohmann takes it for the end of the input.
  if (payload.find('\0') != std::string_view::npos) return false;
  auto doc = base::ParseJson(payload);
  if (!doc) return false;
  std::optional<JsonRecord> top;
  if (!Record(*doc, top)) return false;
  const Json* choices = top->Find("choices");
  if (!choices || choices->is_null()) return true;
  if (!choices->is_array()) return false;
  for (size_t i = 0; i < choices->size(); ++i) {
    if (!Choice((*choices)[i], i == 0 ? &out.Delta : nullptr)) return false;
  }
  // Set only once every choice has passed: if the second of two fails, the result is false with
  // Choices still 0, though Delta already holds the first one's text.
  out.Choices = choices->size();
  return true;
}

}  // namespace zumira::model
