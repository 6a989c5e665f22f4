// The welcome guide's rows and the helpers that draw them and find its link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zumira::chat {

enum welcomeRowKind : int { welcomeRowTitle = 0, welcomeRowBlank = 1, welcomeRowParts = 2 };
enum welcomePartKind : int { welcomePartText = 0, welcomePartCmd = 1, welcomePartLink = 2 };

struct welcomePart {
  welcomePartKind Kind = welcomePartText;
  std::string Text;
};

struct welcomeRow {
  welcomeRowKind Kind = welcomeRowBlank;
  std::vector<welcomePart> Parts;
};

// The guide's eleven rows, built afresh on each call.
std::vector<welcomeRow> welcomeGuideRows();
// The greeting in its dotted box.
std::string renderWelcomeTitle(const term::Style& style);
// An OSC 8 hyperlink whose label is drawn in the accent colour, underlined.
std::string welcomeHyperlink(std::string_view url, std::string_view label);
std::string renderWelcomePart(const welcomePart& part);
// One row drawn at the width: the greeting's box, or the row's text wrapped with its continuation
// lines indented under the text after the row's list marker.
std::string renderWelcomeRow(const welcomeRow& row, int width, const term::Style& title);
// The row that holds the link, and its label; -1 when there is none.
int welcomeLinkRowIndex(std::string* label);
// Whether (x, y) falls on the label within the rendered entry whose first line is screen row top.
bool welcomeLinkHitOnRendered(std::string_view entry, int top, int x, int y, std::string_view label);

}  // namespace zumira::chat
