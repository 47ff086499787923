// The image parsers on bytes in memory: hex digits and pairs, ESC lines in
// text mode, ESC packets and sizes, Program Box decoding with its trailing
// character and capacity, and the Program Box record chain.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/firmware_image.h"
#include "update/packet_plan.h"

namespace veltaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The refused characters sit right beside the accepted ranges: '/' and ':' enclose '0' to '9',
// while '@' and 'G' enclose 'A' to 'F'. A range check that is off by one at either end therefore
// fails a row.
TEST(HexDigits, OnlyDigitsAndUpperCaseLetters) {
  struct Row {
    char c;
    std::optional<std::uint8_t> value;
  };
  const Row rows[] = {
      {'0', 0},  {'9', 9},  {'A', 10},   {'F', 15},   {'a', std::nullopt}, {'f', std::nullopt},
      {'G', std::nullopt},  {'/', std::nullopt},      {':', std::nullopt}, {'@', std::nullopt},
      {' ', std::nullopt},  {'\n', std::nullopt},     {'\0', std::nullopt},
  };
  for (const Row& row : rows) {
    // The character is printed as a number because '\0' and '\n' would be unreadable in the
    // failure message.
    EXPECT_EQ(HexDigitValue(row.c), row.value) << "char " << int(row.c);
  }
}

// "A5" and "5A" together pin the digit order: 'A' is 10 and goes into the high half, so "A5" is 10
// * 16 + 5 = 0xA5. Text of any other length yields no value, not the byte of its first two digits,
// and a lower case digit spoils the pair in either place.
TEST(HexPairs, ExactlyTwoDigitsHighFirst) {
  struct Row {
    std::string_view text;
    std::optional<std::uint8_t> byte;
  };
  const Row rows[] = {
      {"00", 0x00}, {"FF", 0xFF},         {"A5", 0xA5},         {"0A", 0x0A},
      {"5A", 0x5A}, {"", std::nullopt},   {"F", std::nullopt},  {"FFF", std::nullopt},
      {"fF", std::nullopt},               {"Ff", std::nullopt}, {"G0", std::nullopt},
      {"0 ", std::nullopt},               {"\r\n", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(HexPairValue(row.text), row.byte) << row.text;
}

// Drains the reader into strings of its own, so the rows can be compared as a whole. The loop
// tests whether there is a line, not whether the line has text: an empty line is still a value and
// is collected, and only the missing value after the last line ends it.
std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  EscLineReader reader(bytes);
  while (const auto line = reader.Next()) lines.emplace_back(*line);
  return lines;
}

// A LF ends a line and does not separate two, which is why "\n" holds one empty line and an empty
// file holds none. Just the one CR directly before a LF goes with it; a CR anywhere else is
// content, so ":00\r\r\n" leaves ":00\r".
TEST(EscLines, TextModeLineBreaks) {
  struct Row {
    const char* name;
    std::string_view bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty file", "", {}},
      {"one line break", "\n", {""}},
      {"last line without break", ":00", {":00"}},
      {"final break starts no line", ":00\n", {":00"}},
      {"two breaks enclose an empty line", ":00\n\n", {":00", ""}},
      {"empty line in the middle", "a\n\nb", {"a", "", "b"}},
      {"CR LF reads as LF", ":00\r\n:01\r\n", {":00", ":01"}},
      {"CR CR LF keeps one CR", ":00\r\r\n", {":00\r"}},
      {"lone CR stays inside", ":00\r:01\n", {":00\r:01"}},
      {"lone CR at the very end stays", ":00\r", {":00\r"}},
      {"LF CR: the CR opens the next line", ":00\n\r", {":00", "\r"}},
  };
  for (const Row& row : rows) EXPECT_EQ(LinesOf(row.bytes), row.lines) << row.name;
}

// A packet is the colon as byte 0x3A followed by one byte for each digit pair, so ":0A1B" with 5
// characters gives 3 bytes. The longest line has 1 + 2 * 127 = 255 characters and gives 128 bytes;
// one more pair makes 257 characters and is refused.
TEST(EscPackets, ColonThenPairs) {
  const std::string longest = ":" + std::string(254, 'E');  // 127 pairs: 255 characters
  // The pair "EE" decodes to 0xEE, so the whole packet is filled with that value and its first
  // byte is then replaced by the colon.
  Bytes longestPacket(128, 0xEE);
  longestPacket[0] = 0x3A;
  struct Row {
    const char* name;
    std::string line;
    std::optional<Bytes> packet;
  };
  const Row rows[] = {
      {"example", ":0A1B", Bytes{0x3A, 0x0A, 0x1B}},
      {"colon alone", ":", Bytes{0x3A}},
      {"end of file record", ":00000001FF", Bytes{0x3A, 0x00, 0x00, 0x00, 0x01, 0xFF}},
      {"longest line", longest, longestPacket},
      {"one pair too many", longest + "EE", std::nullopt},
      {"odd digit count", ":0A1", std::nullopt},
      {"lower case", ":0a1B", std::nullopt},
      {"no colon", "0A1B", std::nullopt},
      {"empty", "", std::nullopt},
      {"stray CR", ":0A1B\r", std::nullopt},
      {"blank inside", ":0A 1B", std::nullopt},
      {"second colon", ":0A:1B", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto packet = EscLinePacket(row.line);
    // Has to be an ASSERT: if just one side had a packet, the comparison below would read an empty
    // optional. Once both agree, skipping on a missing packet covers the rows that expect none.
    ASSERT_EQ(packet.has_value(), row.packet.has_value());
    if (!packet) continue;
    EXPECT_EQ(Bytes(packet->view().begin(), packet->view().end()), *row.packet);
    // The packet length is (line length + 1) / 2.
    EXPECT_EQ(packet->length, (row.line.size() + 1) / 2);
  }
}

// Whether every line of the image is a packet by the line format alone.
bool EveryLineIsAPacket(std::string_view bytes) {
  // An empty file passes, since the loop never runs. A blank line fails, because a packet needs at
  // least its colon. The first bad line settles the answer and later ones are not read.
  EscLineReader lines(bytes);
  while (const auto line = lines.Next()) {
    if (!EscLinePacket(*line)) return false;
  }
  return true;
}

TEST(EscImages, SizeCountsEveryLineAndTheLineFormatChecksEveryLine) {
  struct Row {
    const char* name;
    std::string_view bytes;
    std::uint32_t size;
    bool wellFormed;
  };
  // The two CR rows differ by one kept character: ":0\r\r\n" leaves ":0\r", 3 characters and size
  // 2, while ":0\r\n" leaves ":0", 2 characters and size 1.
  const Row rows[] = {
      {"empty file", "", 0, true},
      // Empty lines make no packet; the upload refuses such an image as empty.
      {"only empty lines", "\n\n", 0, false},
      {"only CR LF", "\r\n\r\n", 0, false},
      {"one line", ":0A1B\n", 3, true},
      {"colon and a line", ":\n:0A1B", 4, true},
      {"CR LF line ends", ":0A1B\r\n:00\r\n", 5, true},
      // The CR of CR CR LF stays in the line and is counted.
      {"CR CR LF", ":0\r\r\n", 2, false},
      {"CR LF", ":0\r\n", 1, false},
      {"odd digits still counted", ":0A1\n", 2, false},
      {"garbage still counted", "xyz\n", 2, false},
      {"empty line between good ones", ":00\n\n:00\n", 4, false},
      {"empty line at the end", ":00\n\n", 2, false},
      {"bad last line", ":0A1B\n:0a\n", 5, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EscImageSize(row.bytes), row.size);
    EXPECT_EQ(EveryLineIsAPacket(row.bytes), row.wellFormed);
  }
}

// The good line has 255 characters and the overlong one 257. Placing the overlong line between two
// good ones shows that neither a good start nor a good end hides it.
TEST(EscImages, OverlongLineIsRefused) {
  const std::string ok = ":" + std::string(254, '0') + "\n";
  const std::string overlong = ":" + std::string(256, '0') + "\n";
  EXPECT_TRUE(EveryLineIsAPacket(ok));
  EXPECT_FALSE(EveryLineIsAPacket(ok + overlong + ok));
}

// CR LF becomes one character first, then the text is cut into pairs from the start, and a last
// character without a partner is dropped unread. So "0A1" loads as 0x0A, but in "0A1\n" the break
// pairs up with the '1' and is a format error. A second trailing break likewise forms a pair of
// its own and fails.
TEST(BoxImages, UnitsOfTwoCharactersInTextMode) {
  struct Row {
    const char* name;
    std::string_view bytes;
    BoxImageOutcome outcome;
    Bytes image;
  };
  using O = BoxImageOutcome;
  // After a format error the image keeps the bytes decoded before the bad pair, and the rows check
  // those too. In the byte order mark row the literal is split because a hex escape would
  // otherwise swallow the "0A" that follows it.
  const Row rows[] = {
      {"empty file", "", O::kLoaded, {}},
      {"single character", "A", O::kLoaded, {}},
      {"pairs", "0A1B", O::kLoaded, {0x0A, 0x1B}},
      {"trailing LF ignored", "0A1B\n", O::kLoaded, {0x0A, 0x1B}},
      {"trailing CR LF is one character", "0A1B\r\n", O::kLoaded, {0x0A, 0x1B}},
      {"trailing lone CR ignored", "0A1B\r", O::kLoaded, {0x0A, 0x1B}},
      {"odd digits without break: last ignored", "0A1", O::kLoaded, {0x0A}},
      {"odd digits with break", "0A1\n", O::kFormatError, {0x0A}},
      {"line break between pairs", "0A\n1B", O::kFormatError, {0x0A}},
      {"CR LF between pairs", "0A\r\n1B", O::kFormatError, {0x0A}},
      {"two trailing breaks", "0A1B\n\n", O::kFormatError, {0x0A, 0x1B}},
      {"lower case", "0a1B", O::kFormatError, {}},
      {"byte order mark", "\xEF\xBB\xBF" "0A", O::kFormatError, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BoxImage loaded = LoadBoxImage(row.bytes);
    EXPECT_EQ(loaded.outcome, row.outcome);
    EXPECT_EQ(loaded.image, row.image);
  }
}

// Two digits make one byte, so 2 * kBoxImageCapacity digits fill the image exactly. One further
// character has no partner and is ignored, be it a break or a digit; it takes a further complete
// pair to be too large.
TEST(BoxImages, CapacityIs128KiB) {
  const std::string full(2 * kBoxImageCapacity, '7');
  struct Row {
    const char* name;
    std::string bytes;
    BoxImageOutcome outcome;
  };
  const Row rows[] = {
      {"exactly full", full, BoxImageOutcome::kLoaded},
      {"full and a line break", full + "\n", BoxImageOutcome::kLoaded},
      {"full and a stray digit", full + "7", BoxImageOutcome::kLoaded},
      {"one byte over", full + "77", BoxImageOutcome::kTooLarge},
      {"one byte over, line break", full + "77\n", BoxImageOutcome::kTooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BoxImage loaded = LoadBoxImage(row.bytes);
    EXPECT_EQ(loaded.outcome, row.outcome);
    // Nothing beyond the capacity is ever kept.
    EXPECT_EQ(loaded.image.size(), kBoxImageCapacity);
  }
}

// Builds a record as its data length in two bytes, high byte first, then that many fill bytes. The
// length does not count its own two bytes: Record(3) is 00 03 5A 5A 5A, five bytes in all.
Bytes Record(std::size_t dataBytes, std::uint8_t fill = 0x5A) {
  Bytes record = {static_cast<std::uint8_t>(dataBytes >> 8),
                  static_cast<std::uint8_t>(dataBytes & 0xFF)};
  record.insert(record.end(), dataBytes, fill);
  return record;
}

// Puts the parts end to end with nothing between them, as a chain needs: the next record's length
// bytes are looked for directly after the previous data.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The limit of 255 covers the two length bytes as well, so 253 data bytes are the most that fit
// and Record(254), 256 bytes in all, is too long. The bytes 00 05 01 02 announce 2 + 5 = 7 bytes
// where 4 are left, and a lone byte cannot even hold a length; both run past the end.
TEST(BoxRecords, ChainMustTileTheImageWithRecordsOfAtMost255Bytes) {
  struct Row {
    const char* name;
    Bytes image;
    BoxChainCheck check;
  };
  using C = BoxChainCheck;
  const Row rows[] = {
      {"empty image", {}, C::kOk},
      {"empty record", Record(0), C::kOk},
      {"one record of N = 3", Record(3), C::kOk},
      {"three records", Join({Record(3), Record(0), Record(200)}), C::kOk},
      {"largest record", Record(253), C::kOk},
      {"record of 256 bytes", Record(254), C::kRecordTooLong},
      {"record with a high length byte", Record(256), C::kRecordTooLong},
      {"last record runs past the end", Join({Record(3), Bytes{0x00, 0x05, 1, 2}}), C::kRunsPastEnd},
      {"lone byte left over", Join({Record(3), Bytes{0x00}}), C::kRunsPastEnd},
      {"single byte image", Bytes{0x00}, C::kRunsPastEnd},
  };
  for (const Row& row : rows) EXPECT_EQ(CheckBoxRecords(row.image), row.check) << row.name;
}

// The image is 00 03 11 11 11 00 01 22, so the second record starts at offset 5. The lookup takes
// whatever two bytes stand at the offset as a length and cannot tell that it is inside a record:
// at offset 4 it reads 0x1100, 4352 data bytes, and finds no room for them.
TEST(BoxRecords, RecordAtAnOffset) {
  const Bytes image = Join({Record(3, 0x11), Record(1, 0x22)});
  const auto first = BoxRecordAt(image, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(Bytes(first->begin(), first->end()), Record(3, 0x11));
  const auto second = BoxRecordAt(image, 5);
  ASSERT_TRUE(second);
  EXPECT_EQ(Bytes(second->begin(), second->end()), Record(1, 0x22));
  EXPECT_FALSE(BoxRecordAt(image, image.size()));      // past the last record
  EXPECT_FALSE(BoxRecordAt(image, image.size() - 1));  // one byte left
  EXPECT_FALSE(BoxRecordAt(image, 4));                 // 0x11 0x00: runs past the end
}

// The parsers' plans: the packets in order and their total, and whether
// there is anything to send apart from any fault.
TEST(PacketPlans, PacketsInOrderTheirTotalAndEmptiness) {
  // The parser is part of the row, so both formats go through the same checks.
  struct Row {
    const char* name;
    ImageParse (*parse)(std::string_view);
    std::string_view bytes;
    std::vector<Bytes> packets;
    bool empty;
    bool fault;
  };
  // A fault does not discard what came before it: the ESC image with a bad second line still plans
  // its first packet. The Program Box packets keep their length bytes. A lone "\n" is an unpaired
  // character there, hence empty without a fault, whereas a blank ESC line is a fault.
  const Row rows[] = {
      {"ESC records", &ParseEscImage, ":0100000011EE\n:00000001FF\n",
       {{0x3A, 0x01, 0x00, 0x00, 0x00, 0x11, 0xEE}, {0x3A, 0x00, 0x00, 0x00, 0x01, 0xFF}}, false, false},
      {"ESC empty file", &ParseEscImage, "", {}, true, false},
      // Empty for the size pass, and a bad first line for the line format.
      {"ESC line breaks only", &ParseEscImage, "\n\n", {}, true, true},
      {"ESC second line bad", &ParseEscImage, ":0100000011EE\n:0\n", {{0x3A, 0x01, 0x00, 0x00, 0x00, 0x11, 0xEE}},
       false, true},
      {"Program Box records", &ParseBoxImage, "0002ABCD0001EE\n", {{0x00, 0x02, 0xAB, 0xCD}, {0x00, 0x01, 0xEE}},
       false, false},
      {"Program Box empty file", &ParseBoxImage, "", {}, true, false},
      {"Program Box single character", &ParseBoxImage, "\n", {}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ImageParse parse = row.parse(row.bytes);
    EXPECT_EQ(parse.empty, row.empty);
    EXPECT_EQ(parse.fault.has_value(), row.fault);
    // The loop below indexes the plan and the row with the same counter, so the counts must agree
    // before it starts.
    ASSERT_EQ(parse.plan.packetCount(), row.packets.size());
    // The total is added up from the expected packets and not from the plan's, which makes it an
    // independent check of totalBytes(). The first row gives 7 + 6 = 13.
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < row.packets.size(); ++i) {
      const auto packet = parse.plan.packet(i);
      EXPECT_EQ(Bytes(packet.begin(), packet.end()), row.packets[i]) << i;
      total += static_cast<std::uint32_t>(row.packets[i].size());
    }
    EXPECT_EQ(parse.plan.totalBytes(), total);
    EXPECT_FALSE(parse.plan.source);  // made from bytes: nothing to read again
  }
}

}  // namespace
}  // namespace veltaro
