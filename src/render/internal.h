// The steps of formatDisplayContent, for the files that implement them and their tests (not for
// wider use: it brings in the JSON library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "render/render.h"
#include "term/style.h"
#include "term/table.h"

namespace zumira::render {

// A reply on its way through the steps: text still to be processed, and tables already drawn,
// which later steps leave alone. Joined, a table always stands on lines of its own.
struct DisplayPiece {
  std::string text;
  bool table = false;
};
using DisplayPieces = std::vector<DisplayPiece>;
std::string joinDisplayPieces(const DisplayPieces& pieces);
// Adds text at the end, to the last piece when that is text.
void appendDisplayText(DisplayPieces& pieces, std::string_view text);
// A change one step makes to a text piece: bytes [begin, end) give way to a table, or just go
// when the table is empty. Edits come in order and do not overlap.
struct TextEdit {
  size_t begin = 0, end = 0;
  std::string table;
};
// Appends the text with its edits made to the pieces (the text as it is when there are none).
void applyTextEdits(std::string text, std::vector<TextEdit> edits, DisplayPieces& out);
// A step that makes, in every text piece, the edits find_edits gives for it; tables pass unchanged.
DisplayPieces editTextPieces(DisplayPieces pieces,
                             const std::function<std::vector<TextEdit>(std::string_view)>& find_edits);

// Largest drawing accepted for a table that replaces `source_bytes` of text; a larger one (a
// few very wide cells padding out many rows) leaves the text as it was.
size_t tableByteBudget(size_t source_bytes);

// --- payment QR block
term::Style payQRLineStyle();
// width 0: no width limit; hyperlinks: the link under the drawing as an OSC 8 link (a terminal).
std::string stylePayQRBlocks(std::string text, int width = 0, bool hyperlinks = true);

// --- pickup codes
bool isPickupCodeKey(std::string_view key);
bool shouldHidePickupCodeValue(std::string_view value);
bool shouldStripPickupCodeLine(std::string_view line);
std::string stripPickupCodeFromText(std::string text);

// --- JSON rows (each row an object; a null element becomes an empty object)
using ObjectRows = std::vector<base::Json>;
// JSON text (JSON white space around it trimmed) parsed without exceptions; nothing for malformed
// text or nesting deeper than base::kMaxJsonTableDepth.
std::optional<base::Json> parseJsonBounded(std::string_view text);
std::optional<ObjectRows> parseObjectRows(std::string_view text);
std::optional<std::vector<std::string>> parsePrimitiveRows(std::string_view text);
// Drops, in place, the entries whose key is a pickup-code key and whose value is a placeholder.
void sanitizeObjectRowsForDisplay(ObjectRows& rows);
void filterPickupCodeTableColumns(std::vector<std::vector<std::string>>& rows);

// --- tables ("" means no table)
std::string cellString(const base::Json* value);
std::string sanitizeTableCell(std::string_view text);
int cellDisplayWidth(std::string_view text);
std::vector<std::string> collectColumns(const ObjectRows& rows);
// How tables measure cells: ambiguous characters as this process counts them (as the terminal
// draws them, or two cells without a terminal).
term::WidthOptions tableWidths();
term::Table newTableWriter();
void applyTableLayout(term::Table& table, const std::vector<std::vector<std::string>>& rows, DisplayWidth width);
// The first row is the header; shorter rows are filled with empty cells.
std::string renderCellRows(std::vector<std::vector<std::string>> rows, DisplayWidth width, size_t max_bytes);
std::string renderObjectTable(ObjectRows rows, DisplayWidth width, size_t max_bytes = SIZE_MAX);
std::string renderPrimitiveTable(const std::vector<std::string>& values, DisplayWidth width,
                                 size_t max_bytes = SIZE_MAX);
std::string jsonBodyToTable(std::string_view body, DisplayWidth width, size_t max_bytes = SIZE_MAX);

// --- response envelope
std::string jsonStringField(const base::Json& obj, std::string_view key);
int64_t jsonIntField(const base::Json& obj, std::string_view key);
std::optional<bool> jsonBoolField(const base::Json& obj, std::string_view key);
std::optional<std::string> formatAPIEnvelope(std::string_view text, DisplayWidth width);

// --- fenced blocks and embedded arrays
DisplayPieces replaceFencedJSONArrays(DisplayPieces pieces, DisplayWidth width);

// Finds, for any "[" of one text, whether a JSON array of objects starts there and where it ends.
// Containers are checked once each and remembered, so asking at every "[" of a text costs time in
// proportion to the text.
class JsonArrayScanner {
 public:
  explicit JsonArrayScanner(std::string_view text);
  ~JsonArrayScanner();
  JsonArrayScanner(const JsonArrayScanner&) = delete;
  JsonArrayScanner& operator=(const JsonArrayScanner&) = delete;

  // The position just after the array of objects that starts at text[start] ("["), or nothing.
  std::optional<size_t> ObjectArrayEnd(size_t start);

  struct Impl;

 private:
  Impl* impl_;
};
// The object rows of the JSON array that starts at the "[" at start, and the position after it.
std::optional<ObjectRows> scanJSONArray(JsonArrayScanner& scanner, std::string_view text, size_t start, size_t* end);
DisplayPieces replaceEmbeddedJSONArrays(DisplayPieces pieces, DisplayWidth width);

// --- Markdown pipe tables
bool isPipeTableRow(std::string_view line);
bool isPipeSeparator(std::string_view line);
std::vector<std::string> splitPipeRow(std::string_view line);
std::string pipeRowsToTable(const std::vector<std::string>& rows, DisplayWidth width, size_t max_bytes = SIZE_MAX);
DisplayPieces replaceMarkdownPipeTables(DisplayPieces pieces, DisplayWidth width);

}  // namespace zumira::render
