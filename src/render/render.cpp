#include "render/render.h"

#include "base/sanitize.h"
#include "base/strings.h"
#include "render/internal.h"
#include "render/markdown.h"

namespace zumira::render {

void appendDisplayText(DisplayPieces& pieces, std::string_view text) {
  if (text.empty()) return;
  if (pieces.empty() || pieces.back().table) pieces.push_back({std::string(), false});
  pieces.back().text += text;
}

void applyTextEdits(std::string text, std::vector<TextEdit> edits, DisplayPieces& out) {
  if (edits.empty()) {
    if (out.empty() || out.back().table) {
      out.push_back({std::move(text), false});
    } else {
      out.back().text += text;
    }
    return;
  }
  size_t pos = 0;
  for (auto& e : edits) {
    appendDisplayText(out, std::string_view(text).substr(pos, e.begin - pos));
    if (!e.table.empty()) out.push_back({std::move(e.table), true});
    pos = e.end;
  }
  appendDisplayText(out, std::string_view(text).substr(pos));
}

DisplayPieces editTextPieces(DisplayPieces pieces,
                             const std::function<std::vector<TextEdit>(std::string_view)>& find_edits) {
  DisplayPieces out;
  for (auto& p : pieces) {
    if (p.table) {
      out.push_back(std::move(p));
    } else {
      auto edits = find_edits(p.text);
      applyTextEdits(std::move(p.text), std::move(edits), out);
    }
  }
  return out;
}

std::string joinDisplayPieces(const DisplayPieces& pieces) {
  std::string out;
  size_t total = 0;
  for (const auto& p : pieces) total += p.text.size() + 1;
  out.reserve(total);
  bool last_table = false;
  for (const auto& p : pieces) {
    if (p.text.empty()) continue;
    // A table never shares a line with text or with another table.
    if (!out.empty() && (p.table || last_table) && out.back() != '\n' && p.text.front() != '\n') out += '\n';
    out += p.text;
    last_table = p.table;
  }
  return out;
}

namespace {

// A row of the colour-cell QR drawing (black and white background cells only), as the model layer
// appends it for terminals that draw half blocks badly; harmless, so it survives the sanitising.
bool isColourCellQRRow(std::string_view line) {
  constexpr std::string_view kDark = "\x1b[40m  \x1b[0m", kLight = "\x1b[47m  \x1b[0m";
  if (line.empty()) return false;
  while (!line.empty()) {
    if (line.starts_with(kDark)) {
      line.remove_prefix(kDark.size());
    } else if (line.starts_with(kLight)) {
      line.remove_prefix(kLight.size());
    } else {
      return false;
    }
  }
  return true;
}

// The text without control sequences, but for rows of the colour-cell QR drawing.
std::string stripOutsideControls(std::string_view text) {
  if (text.find("\x1b[40m") == std::string_view::npos && text.find("\x1b[47m") == std::string_view::npos) {
    return base::StripControls(text);
  }
  std::string out;
  out.reserve(text.size());
  while (true) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    out += isColourCellQRRow(line) ? std::string(line) : base::StripControls(line);
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

std::string formatDisplayContent(std::string_view text, DisplayWidth width) {
  // The reply comes from outside: its own control sequences go before any styling of ours is added.
  std::string clean = stripOutsideControls(text);
  if (base::IsBlank(clean)) return clean;
  // Natural widths mean text for a pipe or a file: no width limit for the drawing, no hyperlink.
  const bool screen = width.tables == TableFit::kFitWidth;
  std::string s = stripPickupCodeFromText(stylePayQRBlocks(std::move(clean), screen ? width.columns : 0, screen));
  std::string_view kept = base::TrimView(s);
  size_t front = static_cast<size_t>(kept.data() - s.data()), size = kept.size();
  s.resize(front + size);
  s.erase(0, front);
  if (auto envelope = formatAPIEnvelope(s, width)) return *envelope;

  DisplayPieces pieces{{std::move(s), false}};
  pieces = replaceFencedJSONArrays(std::move(pieces), width);
  pieces = replaceEmbeddedJSONArrays(std::move(pieces), width);
  pieces = replaceMarkdownPipeTables(std::move(pieces), width);

  // A text that is a whole list of objects (drawn tables never parse as one).
  if (pieces.size() == 1 && !pieces[0].table) {
    if (auto rows = parseObjectRows(pieces[0].text)) {
      std::string table = renderObjectTable(std::move(*rows), width, tableByteBudget(pieces[0].text.size()));
      if (!table.empty()) return table;
    }
  }
  // Markdown is drawn on a screen only: text for a pipe or a file keeps its markers.
  if (screen) {
    for (auto& p : pieces) {
      if (!p.table) p.text = renderMarkdown(p.text);
    }
  }
  return pieces.size() == 1 && !pieces[0].table ? std::move(pieces[0].text) : joinDisplayPieces(pieces);
}

}  // namespace zumira::render
