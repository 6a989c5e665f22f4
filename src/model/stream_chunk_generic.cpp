// The reference decoder of stream events over nlohmann's tree (member order kept, so that "the
// last folded match" means the last in the text).
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "model/stream_chunk.h"

namespace zumira::model {
namespace {

using OJson = nlohmann::ordered_json;

const OJson* Find(const OJson& obj, std::string_view name) {
  const OJson* exact = nullptr;
  const OJson* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == name) exact = &it.value();
    else if (base::EqualFoldASCII(it.key(), name)) folded = &it.value();
  }
  return exact ? exact : folded;
}

bool String(const OJson& obj, std::string_view name, std::string* out) {
  const OJson* v = Find(obj, name);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  if (out) *out = v->get<std::string>();
  return true;
}

bool ToolCall(const OJson& tc, streamToolCallDelta* out) {
  if (tc.is_null()) return true;
  if (!tc.is_object()) return false;
  if (const OJson* idx = Find(tc, "index"); idx && !idx->is_null()) {
    if (!idx->is_number_integer()) return false;
    if (idx->is_number_unsigned() && idx->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    if (out) out->Index = idx->get<int64_t>();
  }
  if (!String(tc, "id", out ? &out->ID : nullptr) || !String(tc, "type", out ? &out->Type : nullptr)) return false;
  const OJson* fn = Find(tc, "function");
  if (!fn || fn->is_null()) return true;
  if (!fn->is_object()) return false;
  return String(*fn, "name", out ? &out->Name : nullptr) && String(*fn, "arguments", out ? &out->Arguments : nullptr);
}

bool Choice(const OJson& choice, streamDelta* out) {
  if (choice.is_null()) return true;
  if (!choice.is_object()) return false;
  if (!String(choice, "finish_reason", nullptr)) return false;
  const OJson* delta = Find(choice, "delta");
  if (!delta || delta->is_null()) return true;
  if (!delta->is_object()) return false;
  if (!String(*delta, "role", out ? &out->Role : nullptr) ||
      !String(*delta, "content", out ? &out->Content : nullptr) ||
      !String(*delta, "reasoning_content", out ? &out->ReasoningContent : nullptr)) {
    return false;
  }
  const OJson* calls = Find(*delta, "tool_calls");
  if (!calls || calls->is_null()) return true;
  if (!calls->is_array()) return false;
  for (const auto& tc : *calls) {
    streamToolCallDelta one;
    if (!ToolCall(tc, out ? &one : nullptr)) return false;
    if (out) out->ToolCalls.push_back(std::move(one));
  }
  return true;
}

}  // namespace

bool decodeStreamChunkGeneric(std::string_view payload, streamChunk& out) {
  out.Clear();
  // A raw NUL is never valid JSON, but nlohmann takes it for the end of the input.
  if (payload.find('\0') != std::string_view::npos) return false;
  OJson doc;
  try {
    doc = OJson::parse(payload.begin(), payload.end());
  } catch (const OJson::exception&) {
    return false;
  }
  if (doc.is_null()) return true;
  if (!doc.is_object()) return false;
  const OJson* choices = Find(doc, "choices");
  if (!choices || choices->is_null()) return true;
  if (!choices->is_array()) return false;
  for (size_t i = 0; i < choices->size(); ++i) {
    if (!Choice((*choices)[i], i == 0 ? &out.Delta : nullptr)) return false;
  }
  out.Choices = choices->size();
  return true;
}

}  // namespace zumira::model
