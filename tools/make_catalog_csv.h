// The catalogue sources in catalogue/data/ are small CSV files: a header
// row of column names, then one row per record. Fields are separated by
// commas; a field in double quotes may hold commas and doubled quotes; lines
// end in LF or CR LF; blank lines and lines starting with '#' are skipped.
// Shared by the build-time tools that make the database and the images.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltaro {

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each as wide as the header
  std::vector<int> lineNumbers;                // line of each row, for messages

  // Position of a column in the header, -1 when absent.
  int Column(std::string_view name) const;
};

// False with a message ("line N: ...") when the text is not well formed.
bool ParseCsv(std::string_view text, CsvTable& table, std::string& error);

// A whole field as an integer: decimal with an optional '-', or hexadecimal
// after "0x". False for anything else, an empty field included.
bool ParseCsvInteger(std::string_view field, long long& value);

// The whole file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace veltaro
