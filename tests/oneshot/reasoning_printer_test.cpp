#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "oneshot/prompt.h"

namespace zumira::oneshot {
namespace {

// A call starting with "!" is a progress text, the others reasoning so far.
std::string Printed(const std::vector<std::string>& calls) {
  std::FILE* f = std::tmpfile();
  ReasoningPrinter p(f);
  for (const auto& c : calls) {
    if (c.starts_with("!")) {
      p.Progress(std::string_view(c).substr(1));
    } else {
      p(c);
    }
  }
  p.Finish();
  std::string out(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}

TEST(ReasoningPrinter, WritesEachRequestUnderItsHeaderAndOnlyNewText) {
  struct Case {
    std::vector<std::string> calls;
    std::string want;
  } cases[] = {
      {{"先", "先找", "先找门店"}, "--- 推理 ---\n先找门店\n"},
      {{"  ", "\n  用户", "\n  用户想要拿铁\n"}, "--- 推理 ---\n用户想要拿铁\n"},
      // A second model request starts its reasoning afresh, under a header of its own.
      {{"查门店", "查门店。", "选商品"}, "--- 推理 ---\n查门店。\n--- 推理 ---\n选商品\n"},
      // Progress starts on its own line; reasoning after it is the next request's.
      {{"!模型推理中…", "先调用", "先调用工具。", "!MCP 工具调用中…", "先", "先调用", "!  ", "先调用工具"},
       "模型推理中…\n--- 推理 ---\n先调用工具。\nMCP 工具调用中…\n--- 推理 ---\n先调用工具\n"},
      {{"想\n", "!MCP 工具调用中…", "!MCP 工具调用中…"}, "--- 推理 ---\n想\nMCP 工具调用中…\nMCP 工具调用中…\n"},
      {{}, ""},
      {{" \t"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.calls), c.want);
}

}  // namespace
}  // namespace zumira::oneshot
