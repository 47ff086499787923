#include "tools/firmware_writer.h"

#include <algorithm>
#include <vector>

namespace veltaro {
namespace {

// SplitMix64: small, fast, and the same on every platform and compiler.
class SampleGenerator {
 public:
  explicit SampleGenerator(std::uint32_t seed) : state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Next() >> 56);
    return bytes;
  }

 private:
  std::uint64_t state;
};

void PutTag(std::vector<std::uint8_t>& data, std::size_t offset, const VersionBytes& software) {
  std::copy(kFirmwareIdTag.begin(), kFirmwareIdTag.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  std::copy(software.begin(), software.end(),
            data.begin() + static_cast<std::ptrdiff_t>(offset + kFirmwareIdTag.size()));
}

void AppendHex(std::string& out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

// One Intel HEX line: ':' LL AAAA TT data CC, CC making the byte sum zero.
void AppendHexRecord(std::string& out, std::uint16_t address, std::uint8_t type, const std::uint8_t* data,
                     std::size_t count) {
  std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address & 0xFF), type};
  record.insert(record.end(), data, data + count);
  std::uint8_t sum = 0;
  for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
  record.push_back(static_cast<std::uint8_t>(0x100 - sum));
  out.push_back(':');
  for (std::uint8_t b : record) AppendHex(out, b);
  out.push_back('\n');
}

}  // namespace

std::string MakeEscImage(const VersionBytes& software, std::size_t dataBytes, std::uint32_t seed) {
  if (dataBytes < kFirmwareIdLength || dataBytes > kMaxEscImageDataBytes) return {};
  SampleGenerator generator(seed);
  std::vector<std::uint8_t> data = generator.Bytes(dataBytes);

  // The tag goes at the start of the last record that can hold it, so an
  // image that was cut short never names its firmware.
  const std::size_t records = (dataBytes + kEscRecordDataBytes - 1) / kEscRecordDataBytes;
  const std::size_t lastLength = dataBytes - (records - 1) * kEscRecordDataBytes;
  const std::size_t tagRecord = lastLength >= kFirmwareIdLength ? records - 1 : records - 2;
  PutTag(data, tagRecord * kEscRecordDataBytes, software);

  std::string image;
  image.reserve(records * (11 + 2 * kEscRecordDataBytes + 1) + 12);
  for (std::size_t offset = 0; offset < dataBytes; offset += kEscRecordDataBytes) {
    const std::size_t count = std::min(kEscRecordDataBytes, dataBytes - offset);
    AppendHexRecord(image, static_cast<std::uint16_t>(offset), 0x00, data.data() + offset, count);
  }
  AppendHexRecord(image, 0, 0x01, nullptr, 0);  // ":00000001FF"
  return image;
}

std::string MakeBoxImage(const VersionBytes& software, std::size_t dataBytes, std::uint32_t seed) {
  if (dataBytes < kFirmwareIdLength) return {};
  SampleGenerator generator(seed);

  // Record sizes vary between 32 and 253 data bytes; the last takes the rest.
  std::vector<std::size_t> sizes;
  for (std::size_t remaining = dataBytes; remaining > 0;) {
    const std::size_t size = std::min<std::size_t>(remaining, 32 + generator.Next() % (kMaxBoxRecordDataBytes - 31));
    sizes.push_back(size);
    remaining -= size;
  }
  if (dataBytes + 2 * sizes.size() > kMaxBoxImageBytes) return {};

  std::vector<std::uint8_t> data = generator.Bytes(dataBytes);
  // As for the ESC: the tag sits in the last record that can hold it (the
  // first record always can, being at least 32 bytes or the whole image).
  std::size_t tagRecord = sizes.size() - 1;
  while (sizes[tagRecord] < kFirmwareIdLength) --tagRecord;
  std::size_t tagOffset = 0;
  for (std::size_t i = 0; i < tagRecord; ++i) tagOffset += sizes[i];
  PutTag(data, tagOffset, software);

  std::string image;
  image.reserve(2 * (dataBytes + 2 * sizes.size()) + 1);
  std::size_t offset = 0;
  for (std::size_t size : sizes) {
    AppendHex(image, static_cast<std::uint8_t>(size >> 8));
    AppendHex(image, static_cast<std::uint8_t>(size & 0xFF));
    for (std::size_t i = 0; i < size; ++i) AppendHex(image, data[offset + i]);
    offset += size;
  }
  image.push_back('\n');
  return image;
}

}  // namespace veltaro
