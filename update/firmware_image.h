// Firmware image files: ESC images (".eup", lines of ':' and hex pairs, one
// packet per line) and Program Box images (".xup", one run of hex pairs that
// decodes into a chain of length-prefixed records).
//
// Every parser here takes the file's bytes as they are on disk and reads
// them in text mode: a CR LF pair reads as one LF, a lone CR stays an
// ordinary character. Hex digits are '0'-'9' and upper-case 'A'-'F' only.
// Opening files is left to image_file.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "link/device_commands.h"

namespace veltaro {

// ---- Hex digits -------------------------------------------------------------

// '0'-'9' give 0-9, 'A'-'F' give 10-15; anything else (lower case included)
// is no hex digit.
std::optional<std::uint8_t> HexDigitValue(char c);
// A text of exactly two hex digits; its byte is 16 x first + second.
std::optional<std::uint8_t> HexPairValue(std::string_view text);

// ---- ESC images ---------------------------------------------------------------

// A line holds the ':' and at most 127 pairs. Longer lines are refused like
// any other malformed line: their packet would not fit the device's buffer.
inline constexpr std::size_t kEscMaxLineLength = 2 * cmd::kEscMaxPacketLength - 1;

// Walks the lines of an ESC image. A line is the run of characters before
// the next LF (a CR LF counts as LF). A last line without LF still counts;
// an LF at the very end does not start a further, empty line.
class EscLineReader {
 public:
  explicit EscLineReader(std::string_view fileBytes) : rest_(fileBytes) {}
  // The next line, or nothing at the end of the image.
  std::optional<std::string_view> Next();

 private:
  std::string_view rest_;
};

// One ESC packet: 0x3A followed by the decoded pairs of one line.
struct EscPacket {
  std::array<std::uint8_t, cmd::kEscMaxPacketLength> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

// The packet of one line: nothing when the line is empty, does not start
// with ':', holds anything but pairs of hex digits after it (an odd digit
// count included) or is longer than kEscMaxLineLength.
std::optional<EscPacket> EscLinePacket(std::string_view line);

// The bytes the image will send: the sum over its lines of
// (line length + 1) / 2. Looks at lengths only.
std::uint32_t EscImageSize(std::string_view fileBytes);

// ---- Program Box images --------------------------------------------------------

// The decoded image holds at most this many bytes (262,144 hex digits).
inline constexpr std::size_t kBoxImageCapacity = 131072;

enum class BoxImageOutcome {
  kLoaded,       // `image` holds every decoded byte
  kFormatError,  // a unit of two characters is not a hex pair
  kTooLarge,     // more than kBoxImageCapacity bytes; none beyond it are kept
};

struct BoxImage {
  BoxImageOutcome outcome = BoxImageOutcome::kLoaded;
  std::vector<std::uint8_t> image;
};

// Decodes the file in units of two characters from its start. Decoding stops
// at the first unit that cannot be read whole, so one trailing character
// (typically the final line break) is ignored. An empty file loads 0 bytes.
BoxImage LoadBoxImage(std::string_view fileBytes);

// ---- Program Box records ---------------------------------------------------------

// The record that starts at `offset`: its 2-byte length N (high byte first)
// and N bytes. Nothing when fewer than 2 bytes are left there or the record
// runs past the end of the image.
std::optional<std::span<const std::uint8_t>> BoxRecordAt(std::span<const std::uint8_t> image,
                                                         std::size_t offset);

enum class BoxChainCheck {
  kOk,             // the records tile the image exactly
  kRecordTooLong,  // a record is over cmd::kBoxMaxRecordLength bytes
  kRunsPastEnd,    // the last record (or a lone byte) runs past the image's end
};

// Walks the record chain without sending anything.
BoxChainCheck CheckBoxRecords(std::span<const std::uint8_t> image);

}  // namespace veltaro
