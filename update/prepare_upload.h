// Getting an upload ready before the link is touched: the image file is
// read (a regular file only, within the profile's cap) and parsed into a
// packet plan, or refused with the reason. Nothing is shown here; the
// caller turns a refusal into its text with RefusalText.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "update/device_profile.h"
#include "update/image_file.h"
#include "update/packet_plan.h"

namespace veltaro {

enum class ImageRefusal {
  kFileMissing,  // nothing at the path (or the name was no plain file name)
  kReadError,    // not a regular file, held by a writer, or unreadable
  kFormatError,  // malformed, or over the profile's file cap
  kFileEmpty,    // nothing to send: an update of nothing is never an update
  kChainError,   // Program Box: the records do not tile the image
};

struct PreparedUpload {
  std::optional<PacketPlan> plan;     // set when the image can be sent
  std::optional<ImageRefusal> refusal;  // set otherwise
  // How the file read went (kOk once read): tells a folder or FIFO from an
  // unreadable file, for a host that words them apart.
  ImageReadResult read = ImageReadResult::kOk;
  // Where and why, for kFormatError (a file over the cap has no line or
  // offset) and kChainError.
  std::optional<ImageFault> fault;
};

// Reads and parses the image at `path` for `profile`. Nothing at `path`
// (std::nullopt: a catalogue name that is no plain file name) is a missing
// file. The checks run in the order the operator meets them: missing, read
// error or over the cap, then PrepareImageBytes.
PreparedUpload PrepareUpload(const DeviceProfile& profile,
                             const std::optional<std::filesystem::path>& path);

// The checks an image's bytes pass before anything is sent, the same for
// every host (the windows, `update` and `check`): not empty, then the
// parser's first fault. The plan carries no source to read again.
PreparedUpload PrepareImageBytes(const DeviceProfile& profile, std::string_view bytes);

// The operator's text for a refusal, from the profile.
std::u16string_view RefusalText(const DeviceProfile& profile, ImageRefusal refusal);

}  // namespace veltaro
