// What an image file becomes before anything is sent: a plan of packets, or
// the first fault found in it. The parsers take the file's bytes; nothing
// here opens a file or touches the link.
//
// ESC images (".eup") give one packet per line; Program Box images (".xup")
// one packet per record of the decoded image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltaro {

// The packets of one image, in the order they are sent. Held as one run of
// bytes and where each packet ends, so a large image is two allocations.
class PacketPlan {
 public:
  // Appends a packet of 1 to 255 bytes.
  void Add(std::span<const std::uint8_t> packet);

  std::size_t packetCount() const { return ends_.size(); }
  std::span<const std::uint8_t> packet(std::size_t index) const;
  // The bytes the whole plan sends: the sum of its packets' lengths.
  std::uint32_t totalBytes() const { return static_cast<std::uint32_t>(bytes_.size()); }

  // The file the plan was read from and its bytes as they were checked,
  // for a profile that opens its image again for the transfer (the ESC):
  // the second reading must give exactly these bytes, or nothing is sent.
  // Unset for a plan made from bytes alone, which is sent as it stands.
  struct Source {
    std::filesystem::path path;
    std::string bytes;
  };
  std::optional<Source> source;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> ends_;
};

enum class ImageFaultKind {
  kFormat,  // not the image format: a bad line or unit, a broken Intel-HEX record, over the capacity
  kChain,   // Program Box: the records do not tile the image, or one is too long for a transfer
};

// Where an image is wrong and why, in a few English words for the
// command-line tool ("line 12: checksum is 3F, the record's bytes give 40").
struct ImageFault {
  ImageFaultKind kind = ImageFaultKind::kFormat;
  int line = 0;              // 1-based line of an ESC image; 0 when none
  std::int64_t offset = -1;  // byte offset in a decoded Program Box image; -1 when none
  std::string reason;
};

// What a parser made of an image's bytes.
struct ImageParse {
  // The packets before the first fault (all of them when there is none). A
  // plan that came with a fault is never sent.
  PacketPlan plan;
  std::optional<ImageFault> fault;
  // Nothing to send: an ESC image of nothing but line breaks (its size
  // pass gives 0), or a Program Box image that decodes to no bytes. Set
  // independently of `fault`; whether an empty image is refused is the
  // profile's call.
  bool empty = false;
};

// An ESC image: Intel-HEX text, one packet per line (0x3A and the line's
// decoded pairs). Every line is a well-formed record: ':' and upper-case
// hex pairs, a byte count that equals the data, a checksum that makes the
// record's bytes sum to 0, a record type of 00 to 05 with the data length
// its type has (02 and 04: two bytes; 03 and 05: four). The end-of-file
// record is exactly :00000001FF and comes last, and only there (empty
// lines after it are no lines of the image: they make no packet), and at
// least one data record carries data. Whatever line is damaged, the whole
// file is refused before anything is sent.
ImageParse ParseEscImage(std::string_view fileBytes);

// A Program Box image: the hex text decoded whole (at most the image
// capacity), then cut into its length-prefixed records.
ImageParse ParseBoxImage(std::string_view fileBytes);

}  // namespace veltaro
