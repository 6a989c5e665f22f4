// Golden files: a text compared with a file kept under tests/<folder>/golden/. Run the tests with
// ZUMIRA_UPDATE_GOLDEN=1 to (re)write the files from what the code produces now; a mismatch fails
// with a line diff of the two.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zumira::testing {

// The lines that differ between two texts, in hunks with two lines of context around each change:
// "@@ expected rows a-b, actual rows c-d @@", then one line per row: ' ' the same in both, '-' only
// in expected, '+' only in actual, each with its row number (1-based; context and removed rows
// count in expected, added rows in actual). "" when the texts are equal.
std::string LineDiff(std::string_view expected, std::string_view actual);

// Compares actual with the file at path; with rewrite, writes actual there (creating the
// directory) and passes. A missing file fails and shows the text it would hold.
::testing::AssertionResult MatchesGoldenFile(const std::string& path, std::string_view actual, bool rewrite);

// MatchesGoldenFile on tests/<folder>/golden/<name>.txt, rewriting when ZUMIRA_UPDATE_GOLDEN is 1.
::testing::AssertionResult MatchesGolden(std::string_view folder, std::string_view name, std::string_view actual);

}  // namespace zumira::testing
