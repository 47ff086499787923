/*
 * Turns CSV text into a header and equally wide rows, and offers the integer and whole-file
 * readers that go with it. ParseCsv walks the text with one position and one line counter: at each
 * record start it either skips the line or lets ReadRecord consume a record and advance both. The
 * first record becomes the header, and the first error ends the parse.
 */
#include "tools/make_catalog_csv.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace veltaro {
namespace {

// Splits one record from `pos`; leaves `pos` after its line end. Quoted
// fields may span line ends; `line` counts them.
bool ReadRecord(std::string_view text, std::size_t& pos, int& line, std::vector<std::string>& fields,
                std::string& error) {
  // Starts with one empty field, so fields.back() is valid and even a record without commas yields
  // a field.
  fields.assign(1, std::string());
  bool quoted = false;
  bool wasQuoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one: "a""b" gives a"b. A single quote ends the quoted part.
        if (pos < text.size() && text[pos] == '"') {
          fields.back().push_back('"');
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        fields.back().push_back(c);
      }
      continue;
    }
    // Reached only outside quotes; a CR without LF after it is ordinary data.
    if (c == '\n' || (c == '\r' && pos < text.size() && text[pos] == '\n')) {
      if (c == '\r') ++pos;
      ++line;
      return true;
    }
    if (c == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (c == '"' && fields.back().empty() && !wasQuoted) {
      quoted = true;
      // Stays set after the closing quote, so that only a comma, a line end or the end of the text
      // may follow.
      wasQuoted = true;
    } else if (wasQuoted) {
      error = "line " + std::to_string(line) + ": text after a closing quote";
      return false;
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted) {
    error = "line " + std::to_string(line) + ": quote not closed";
    return false;
  }
  // The last record needs no line end.
  return true;
}

bool SkippedLine(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return text[pos] == '#' || text[pos] == '\n' || (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n');
}

}  // namespace

int CsvTable::Column(std::string_view name) const {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool ParseCsv(std::string_view text, CsvTable& table, std::string& error) {
  table = CsvTable();
  std::size_t pos = 0;
  int line = 1;
  std::vector<std::string> fields;
  while (pos < text.size()) {
    // Tested only at a record start, so a '#' line inside a quoted field stays data.
    if (SkippedLine(text, pos)) {
      const std::size_t end = text.find('\n', pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      ++line;
      continue;
    }
    // Kept because ReadRecord moves `line` past the record, which may span several lines.
    const int recordLine = line;
    if (!ReadRecord(text, pos, line, fields, error)) return false;
    if (table.header.empty()) {
      table.header = fields;
    } else if (fields.size() != table.header.size()) {
      error = "line " + std::to_string(recordLine) + ": " + std::to_string(fields.size()) + " fields, the header has " +
              std::to_string(table.header.size());
      return false;
    } else {
      table.rows.push_back(fields);
      table.lineNumbers.push_back(recordLine);
    }
  }
  if (table.header.empty()) {
    error = "no header row";
    return false;
  }
  return true;
}

bool ParseCsvInteger(std::string_view field, long long& value) {
  int base = 10;
  std::string_view digits = field;
  // A bare "0x" stays decimal and fails below, as parsing stops at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
    // from_chars would accept a minus here, making "0x-5" a number.
    if (digits.front() == '-' || digits.front() == '+') return false;
  }
  if (digits.empty()) return false;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value, base);
  // Demands that the whole field was used: "12a" stops at 'a' and fails.
  return result.ec == std::errc() && result.ptr == end;
}

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  // An empty file sets the fail state on `buffer`, not on `in`, so it still reads as empty text.
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

}  // namespace veltaro
