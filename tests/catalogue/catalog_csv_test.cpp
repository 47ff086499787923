// The reader of the catalogue's CSV sources.
#include <gtest/gtest.h>

#include "tools/make_catalog_csv.h"

namespace veltaro {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A line of bare commas is a record of empty fields, while a blank line is skipped. A # starts a
// comment at the beginning of a line but is plain text inside a record. Within quotes, a doubled
// quote stands for one, and commas and line ends belong to the field.
TEST(CatalogCsv, ReadsRecords) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
  } cases[] = {
      {"Plain", "A,B\n1,x\n2,y\n", {"A", "B"}, {{"1", "x"}, {"2", "y"}}},
      {"CrLfAndNoFinalLineEnd", "A,B\r\n1,x\r\n2,y", {"A", "B"}, {{"1", "x"}, {"2", "y"}}},
      {"CommentsAndBlankLines", "# note\nA,B\n\n# more\n1,x\n", {"A", "B"}, {{"1", "x"}}},
      {"Apostrophe", "Name\nCrawler's Mate\n", {"Name"}, {{"Crawler's Mate"}}},
      {"QuotedCommaQuoteAndLineEnd", "A,B\n\"a, \"\"b\"\"\nc\",\n", {"A", "B"}, {{"a, \"b\"\nc", ""}}},
      {"EmptyFields", "A,B,C\n,,\n", {"A", "B", "C"}, {{"", "", ""}}},
      {"HashInsideRecord", "A,B\nx,#1\n", {"A", "B"}, {{"x", "#1"}}},
  };
  for (const auto& c : cases) {
    CsvTable table;
    std::string error;
    ASSERT_TRUE(ParseCsv(c.text, table, error)) << c.name << ": " << error;
    EXPECT_EQ(table.header, c.header) << c.name;
    EXPECT_EQ(table.rows, c.rows) << c.name;
  }
}

// The header sets the field count, so under A,B both one and three fields are refused. Each
// refusal must also leave a message in error.
TEST(CatalogCsv, RefusesMalformedText) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"TooFewFields", "A,B\n1\n"},
      {"TooManyFields", "A,B\n1,2,3\n"},
      {"UnclosedQuote", "A\n\"abc\n"},
      {"TextAfterClosingQuote", "A\n\"abc\"d\n"},
      {"NoHeader", "# only a comment\n"},
  };
  for (const auto& c : cases) {
    CsvTable table;
    std::string error;
    EXPECT_FALSE(ParseCsv(c.text, table, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(CatalogCsv, LineNumbersPointAtRows) {
  CsvTable table;
  std::string error;
  ASSERT_TRUE(ParseCsv("# c\nA\n\n1\n\"2\n2\"\n3\n", table, error)) << error;
  EXPECT_EQ(table.lineNumbers, (std::vector<int>{4, 5, 7}));
  EXPECT_EQ(table.Column("A"), 0);
  EXPECT_EQ(table.Column("B"), -1);
}

// The whole field has to be a number: a leading space, a trailing letter, a bare 0x or a sign
// after the prefix is refused.
TEST(CatalogCsv, IntegersInDecimalOrHex) {
  const struct {
    const char* field;
    bool ok;
    long long value;
  } cases[] = {
      {"0", true, 0},     {"255", true, 255}, {"0x56", true, 0x56}, {"0xFF", true, 255}, {"0Xa0", true, 0xA0},
      {"-1", true, -1},   {"", false, 0},     {"0x", false, 0},     {"12a", false, 0},   {"0x1G", false, 0},
      {" 1", false, 0},   {"0x-1", false, 0}, {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    long long value = 0;
    EXPECT_EQ(ParseCsvInteger(c.field, value), c.ok) << c.field;
    // For refused fields the table's 0 is only a filler, so value is not compared.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

}  // namespace
}  // namespace veltaro
