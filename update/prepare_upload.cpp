#include "update/prepare_upload.h"

#include <string>


namespace veltaro {

PreparedUpload PrepareUpload(const DeviceProfile& profile,
                             const std::optional<std::filesystem::path>& path) {
  PreparedUpload prepared;
  if (!path || !ImageFileExists(*path)) {
    prepared.refusal = ImageRefusal::kFileMissing;
    return prepared;
  }
  std::string bytes;
  // A file over the cap cannot be an image of the kind: refused as
  // malformed, as a line too long for a packet is. Anything but a regular
  // file, or one that cannot be read, is a read error.
  prepared.read = ReadImageFile(*path, profile.imageFileCap, bytes);
  switch (prepared.read) {
    case ImageReadResult::kOk:
      break;
    case ImageReadResult::kTooLarge:
      prepared.refusal = ImageRefusal::kFormatError;
      prepared.fault = ImageFault{ImageFaultKind::kFormat, 0, -1,
                                  "the file is larger than " +
                                      std::to_string(profile.imageFileCap) + " bytes"};
      return prepared;
    case ImageReadResult::kCannotOpen:
    case ImageReadResult::kNotRegular:
      prepared.refusal = ImageRefusal::kReadError;
      return prepared;
  }
  PreparedUpload checked = PrepareImageBytes(profile, bytes);
  if (checked.plan && profile.readsImageTwice) {
    checked.plan->source = PacketPlan::Source{*path, std::move(bytes)};
  }
  return checked;
}

PreparedUpload PrepareImageBytes(const DeviceProfile& profile, std::string_view bytes) {
  PreparedUpload prepared;
  ImageParse parse = profile.parse(bytes);
  if (parse.empty) {
    prepared.refusal = ImageRefusal::kFileEmpty;
    return prepared;
  }
  // Every line or record is checked now, so that a bad one never leaves
  // the device with part of an image.
  if (parse.fault) {
    prepared.refusal = parse.fault->kind == ImageFaultKind::kChain ? ImageRefusal::kChainError
                                                                   : ImageRefusal::kFormatError;
    prepared.fault = std::move(parse.fault);
    return prepared;
  }
  prepared.plan = std::move(parse.plan);
  return prepared;
}

std::u16string_view RefusalText(const DeviceProfile& profile, ImageRefusal refusal) {
  const UploadTexts& texts = profile.texts;
  switch (refusal) {
    case ImageRefusal::kFileMissing:
      return texts.fileMissing;
    case ImageRefusal::kReadError:
      return texts.readFileError;
    case ImageRefusal::kFormatError:
      return texts.formatError;
    case ImageRefusal::kFileEmpty:
      return texts.fileEmpty;
    case ImageRefusal::kChainError:
      return texts.bytesNumberError;
  }
  return texts.formatError;
}

}  // namespace veltaro
