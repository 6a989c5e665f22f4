#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tui/prompt.h"

namespace zumira::tui {
namespace {

std::string Printed(const std::vector<std::string>& calls) {
  std::FILE* f = std::tmpfile();
  ReasoningPrinter p(f);
  for (const auto& c : calls) p(c);
  p.Finish();
  std::string out(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}

TEST(ReasoningPrinter, WritesOneHeaderAndOnlyNewText) {
  struct Case {
    std::vector<std::string> calls;
    std::string want;
  } cases[] = {
      {{"先", "先找", "先找门店"}, "--- 推理 ---\n先找门店\n"},
      {{"  ", "\n  用户", "\n  用户想要拿铁\n"}, "--- 推理 ---\n用户想要拿铁\n"},
      // A second model request starts its reasoning afresh: it goes on a new line, same header.
      {{"查门店", "查门店。", "选商品"}, "--- 推理 ---\n查门店。\n选商品\n"},
      {{}, ""},
      {{" \t"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.calls), c.want);
}

}  // namespace
}  // namespace zumira::tui
