// Sample firmware images for the demo, the tests and the benchmarks. The
// data bytes come from a seeded generator, so the same arguments always give
// the same image. Every image carries, inside the data of one record, the
// tag "VLTRFWID" followed by the four software version bytes of the firmware;
// a simulated device that receives the image learns from it which firmware
// it now runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/product_catalog.h"

namespace veltaro {

inline constexpr std::string_view kFirmwareIdTag = "VLTRFWID";
inline constexpr std::size_t kFirmwareIdLength = 12;  // the tag and the four version bytes

inline constexpr std::size_t kEscRecordDataBytes = 16;      // data bytes per Intel HEX record
inline constexpr std::size_t kMaxEscImageDataBytes = 65536;  // 16-bit record addresses
inline constexpr std::size_t kMaxBoxRecordDataBytes = 253;
inline constexpr std::size_t kMaxBoxImageBytes = 131072;  // decoded, length bytes included

// An ESC image (".eup"): Intel HEX data records of up to 16 bytes from
// address 0, upper-case hex, LF line ends, closed by ":00000001FF". Empty
// when dataBytes is below kFirmwareIdLength or above kMaxEscImageDataBytes.
std::string MakeEscImage(const VersionBytes& software, std::size_t dataBytes, std::uint32_t seed);

// A Program Box image (".xup"): one run of upper-case hex pairs and a final
// LF, decoding to a chain of records (two length bytes, high first, then up
// to 253 data bytes) of varying size that tile the image. dataBytes counts
// the data bytes of all records. Empty when it is below kFirmwareIdLength or
// the decoded image would exceed kMaxBoxImageBytes.
std::string MakeBoxImage(const VersionBytes& software, std::size_t dataBytes, std::uint32_t seed);

}  // namespace veltaro
