// The welcome guide's rows and the helpers that draw them and find its link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zumira::chat {

enum welcomeRowKind : int { welcomeRowTitle = 0, welcomeRowBlank = 1, welcomeRowParts = 2, welcomeRowWrap = 3 };
enum welcomePartKind : int { welcomePartText = 0, welcomePartCmd = 1, welcomePartLink = 2 };

struct welcomePart {
  welcomePartKind Kind = welcomePartText;
  std::string Text;
};

struct welcomeRow {
  welcomeRowKind Kind = welcomeRowBlank;
  std::vector<welcomePart> Parts;
  std::string Wrap;
};

// The guide's eleven rows, built afresh on each call.
std::vector<welcomeRow> welcomeGuideRows();
// The greeting in its dotted box.
std::string renderWelcomeTitle(const term::Style& style);
// An OSC 8 hyperlink whose label is drawn in the accent colour, underlined.
std::string welcomeHyperlink(std::string_view url, std::string_view label);
std::string renderWelcomePart(const welcomePart& part);
// The entries of one row at the width (the title is one entry of three screen lines).
std::vector<std::string> renderWelcomeRow(const welcomeRow& row, int width, const term::Style& title);
// Breaks a text into lines of at most width cells, character by character.
std::vector<std::string> wrapRunes(std::string_view text, int width);
// The wrapped lines, continuation lines indented by three spaces, each drawn in the style.
void appendWrapped(std::vector<std::string>& lines, std::string_view text, int width, const term::Style& style);
// The row that holds the link, and its label; -1 when there is none.
int welcomeLinkRowIndex(std::string* label);
// Whether (x, y) falls on the label within the rendered entry whose first line is screen row top.
bool welcomeLinkHitOnRendered(std::string_view entry, int top, int x, int y, std::string_view label);

}  // namespace zumira::chat
