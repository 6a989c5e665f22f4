#include "testing/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/support.h"

namespace zumira::testing {

namespace {

constexpr size_t kContext = 2;
// Past this many cells the middle of two texts is shown as removed, then added, without a search
// for the rows they share.
constexpr size_t kMaxTable = 4'000'000;

// The rows of a text; a line break ends a row rather than opening an empty one.
std::vector<std::string_view> Rows(std::string_view text) {
  std::vector<std::string_view> rows;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    rows.push_back(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return rows;
}

// One row of the diff: ' ', '-' or '+', and its row in each text (-1 where it has none).
struct Edit {
  char kind;
  int exp;
  int act;
};

// The edit script from a to b: the rows they share (a longest common subsequence of the part between
// their common start and end) kept, the rest removed from a and added from b.
std::vector<Edit> Script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;

  // lcs[i][j]: rows shared by a[head+i..] and b[head+j..] of the middle parts.
  std::vector<std::vector<int>> lcs;
  if ((n + 1) * (m + 1) <= kMaxTable) {
    lcs.assign(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
      }
    }
  }

  std::vector<Edit> out;
  auto row = [](size_t k) { return static_cast<int>(k); };
  for (size_t k = 0; k < head; ++k) out.push_back({' ', row(k), row(k)});
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (!lcs.empty() && i < n && j < m && a[head + i] == b[head + j]) {
      out.push_back({' ', row(head + i++), row(head + j++)});
    } else if (i < n && (j == m || lcs.empty() || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out.push_back({'-', row(head + i++), -1});
    } else {
      out.push_back({'+', -1, row(head + j++)});
    }
  }
  for (size_t k = 0; k < tail; ++k) out.push_back({' ', row(head + n + k), row(head + m + k)});
  return out;
}

std::string RowNumber(int row) {
  std::string s = row < 0 ? "" : std::to_string(row + 1);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, ' ') + s;
}

}  // namespace

std::string LineDiff(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  const auto a = Rows(expected), b = Rows(actual);
  const std::vector<Edit> script = Script(a, b);
  // Each change is shown with the unchanged rows around it; shown rows that touch make one hunk.
  std::vector<bool> shown(script.size(), false);
  for (size_t k = 0; k < script.size(); ++k) {
    if (script[k].kind == ' ') continue;
    size_t from = k >= kContext ? k - kContext : 0, to = std::min(k + kContext + 1, script.size());
    std::fill(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.begin() + static_cast<std::ptrdiff_t>(to), true);
  }
  std::ostringstream out;
  for (size_t begin = 0; begin < script.size();) {
    if (!shown[begin]) {
      ++begin;
      continue;
    }
    size_t end = begin;
    while (end < script.size() && shown[end]) ++end;
    int exp_first = -1, act_first = -1, exp_count = 0, act_count = 0;
    for (size_t q = begin; q < end; ++q) {
      if (script[q].exp >= 0 && exp_count++ == 0) exp_first = script[q].exp;
      if (script[q].act >= 0 && act_count++ == 0) act_first = script[q].act;
    }
    out << "@@ -" << exp_first + 1 << "," << exp_count << " +" << act_first + 1 << "," << act_count << " @@\n";
    for (size_t q = begin; q < end; ++q) {
      const Edit& e = script[q];
      std::string_view text = e.exp >= 0 ? a[static_cast<size_t>(e.exp)] : b[static_cast<size_t>(e.act)];
      out << e.kind << RowNumber(e.exp) << " " << RowNumber(e.act) << " │" << text << "\n";
    }
    begin = end;
  }
  std::string diff = out.str();
  // Rows alike, texts not: only the final line break differs.
  if (diff.empty())
    diff = expected.ends_with('\n') ? "+ the actual text lacks the final line break\n"
                                    : "+ the actual text has a final line break\n";
  return diff;
}

::testing::AssertionResult MatchesGoldenFile(const std::string& path, std::string_view actual, bool rewrite) {
  namespace fs = std::filesystem;
  if (rewrite) {
    if (ReadFileOrEmpty(path) != actual || !fs::exists(path)) {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
    }
    return ::testing::AssertionSuccess();
  }
  if (!fs::exists(path)) {
    return ::testing::AssertionFailure() << "no golden file " << path
                                         << " (ZUMIRA_UPDATE_GOLDEN=1 writes it); the text is:\n"
                                         << actual;
  }
  std::string expected = ReadFileOrEmpty(path);
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " differs (- golden, + actual; ZUMIRA_UPDATE_GOLDEN=1 rewrites it):\n"
                                       << LineDiff(expected, actual);
}

::testing::AssertionResult MatchesGolden(std::string_view folder, std::string_view name, std::string_view actual) {
  const char* update = std::getenv("ZUMIRA_UPDATE_GOLDEN");
  std::string path =
      std::string(ZUMIRA_TESTS_DIR) + "/" + std::string(folder) + "/golden/" + std::string(name) + ".txt";
  return MatchesGoldenFile(path, actual, update && std::string_view(update) == "1");
}

}  // namespace zumira::testing
