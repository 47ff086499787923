// A small reference for the ESC image rules, written apart from the parser:
// the lines as text mode gives them, the line format, and the Intel-HEX
// record rule every image is held to. The fuzz targets compare the
// parser's first fault against it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace veltaro::fuzz {

// The lines of text-mode text: the runs before each LF; a last run without
// LF counts, an LF at the very end starts none.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline int DigitValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// ':' and pairs of upper-case hex digits, at most 255 characters.
inline bool LineFormatOk(std::string_view line) {
  if (line.empty() || line[0] != ':' || line.size() % 2 == 0 || line.size() > 255) return false;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (!IsImageHexDigit(line[i])) return false;
  }
  return true;
}

// The bytes after the ':' of a line that passes LineFormatOk.
inline std::vector<std::uint8_t> LineBytes(std::string_view line) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(DigitValue(line[i]) * 16 + DigitValue(line[i + 1])));
  }
  return bytes;
}

// The data bytes of Intel-HEX's six record types: any for data (00), none
// for the end of file (01), two for the extended addresses (02, 04), four
// for the start addresses (03, 05). -1: any; -2: no such type.
inline int DataLengthOfType(std::uint8_t type) {
  switch (type) {
    case 0x00: return -1;
    case 0x01: return 0;
    case 0x02: case 0x04: return 2;
    case 0x03: case 0x05: return 4;
    default: return -2;
  }
}

// An Intel-HEX record: count, address (2), type, `count` data bytes and a
// checksum that brings the sum of them all to 0 modulo 256; a type of the
// six with its data length; the end-of-file record only as :00000001FF.
inline bool IsRecord(const std::string& line) {
  if (!LineFormatOk(line)) return false;
  const std::vector<std::uint8_t> bytes = LineBytes(line);
  if (bytes.size() < 5 || bytes[0] + 5u != bytes.size()) return false;
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  if (sum % 256 != 0) return false;
  const int length = DataLengthOfType(bytes[3]);
  if (length == -2 || (length >= 0 && bytes[0] != length)) return false;
  return bytes[3] != 0x01 || line == ":00000001FF";
}

inline bool IsEndOfFileRecord(const std::string& line) { return IsRecord(line) && LineBytes(line)[3] == 0x01; }
inline bool IsDataRecordWithData(const std::string& line) {
  return IsRecord(line) && LineBytes(line)[3] == 0x00 && LineBytes(line)[0] > 0;
}

struct EscReference {
  std::vector<std::string> lines;
  int badLine = 0;          // the first line that breaks the rules (1-based); 0: none
  std::size_t packets = 0;  // what the parser's plan holds
};

// The first line a parser must refuse: every line a record, the
// end-of-file record present, and after it only empty lines; then at least
// one data record with data, or the end-of-file record's line is refused.
inline EscReference CheckEscReference(std::string_view fileBytes) {
  EscReference ref;
  ref.lines = Lines(TextMode(fileBytes));
  std::size_t end = ref.lines.size();  // the end-of-file record's index, once found
  bool data = false;
  for (std::size_t i = 0; i < ref.lines.size(); ++i) {
    const std::string& line = ref.lines[i];
    const bool last = i + 1 == ref.lines.size();
    bool bad;
    if (end < i) {
      bad = !line.empty();
    } else {
      bad = !IsRecord(line) || (last && !IsEndOfFileRecord(line));
      if (!bad && IsEndOfFileRecord(line)) end = i;
      data = data || IsDataRecordWithData(line);
    }
    if (bad) {
      ref.badLine = static_cast<int>(i + 1);
      ref.packets = std::min(i, end + 1);
      return ref;
    }
  }
  if (end < ref.lines.size() && !data) {
    ref.badLine = static_cast<int>(end + 1);
    return ref;  // nothing kept of an image without data
  }
  ref.packets = end < ref.lines.size() ? end + 1 : 0;
  return ref;
}

}  // namespace veltaro::fuzz
