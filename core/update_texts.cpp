/*
 * Builds the sentences on a mismatched image or device from catalogue names, adding version bytes
 * where the names cannot tell two things apart. The public functions pick the sentence and fill it
 * through the helpers at the top, which compare each name with its counterpart. Nothing here reads
 * the link or the catalogue; the results depend on the arguments alone.
 */
#include "core/update_texts.h"

namespace veltaro {
namespace {

std::u16string DeviceName(const DeviceIdentity& device) {
  return device.shownModel().empty() ? std::u16string(u"this device") : device.shownModel();
}

// A model as a user tells it apart from `other`: its name, with its
// hardware bytes where the names alone do not (the same name, or none).
std::u16string ModelApart(const DeviceIdentity& device, const DeviceIdentity& other) {
  const std::u16string& name = device.shownModel();
  // The comparison works both ways: when two devices share a name, swapping the arguments gives
  // bytes on both sides of the sentence.
  if (!name.empty() && name != other.shownModel()) return name;
  const std::u16string bytes = u"hardware " + HexBytes(device.hardwareVersion);
  return name.empty() ? u"an unknown device (" + bytes + u")" : name + u" (" + bytes + u")";
}

// A firmware as a user tells it apart from another of the name `other`:
// its name, with its software bytes where the names alone do not.
std::u16string FirmwareApart(std::u16string_view name, const VersionBytes& software,
                             std::u16string_view other) {
  // An empty `other` equals no real name, so callers pass it when there is nothing to compare
  // with; bytes then appear only for an unknown or empty name.
  if (!name.empty() && name != kUnknownVersion && name != other) return std::u16string(name);
  const std::u16string bytes = u"software " + HexBytes(software);
  return name.empty() ? bytes : std::u16string(name) + u" (" + bytes + u")";
}

}  // namespace

std::u16string HexBytes(const VersionBytes& bytes) {
  constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += u' ';
    // High half first, and a leading zero stays: 0x3C gives digits 3 and 12, "3C", and 0x01 gives
    // "01".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::u16string OtherKindImageText(const DeviceProfile& profile, std::u16string_view name) {
  return std::u16string(name) + u" is not " + std::u16string(profile.withArticle) +
         u" firmware file (" + std::u16string(profile.imageExtension) + u")";
}

std::u16string NotListedText(const std::vector<FirmwareRow>& rows, std::u16string_view name,
                             const DeviceIdentity& device) {
  if (!rows.empty()) {
    // An image listed for several models is described by its first row only.
    return std::u16string(name) + u" is firmware for " + rows.front().deviceModel + u", not for " +
           DeviceName(device);
  }
  return u"The catalogue does not list " + std::u16string(name) + u" for " + DeviceName(device);
}

std::u16string DeviceChangedText(const DeviceProfile& profile, const DeviceIdentity& shown,
                                 const DeviceIdentity& found) {
  constexpr char16_t kNothingWritten[] = u"; nothing was written";
  // Decided by hardware bytes, not names, and without those shared with the software version, so
  // new firmware alone does not read as another device.
  if (!SameHardware(profile.identification, shown, found)) {
    return u"The device is now " + ModelApart(found, shown) + u", not " + ModelApart(shown, found) +
           kNothingWritten;
  }
  return u"The " + DeviceName(shown) + u" now runs " +
         FirmwareApart(found.firmwareName, found.softwareVersion, shown.firmwareName) + u", not " +
         FirmwareApart(shown.firmwareName, shown.softwareVersion, found.firmwareName) + kNothingWritten;
}

std::u16string NotVerifiedText(const UpdatePlan& plan, const VerifyResult& verified) {
  const DeviceIdentity& before = plan.device;
  const DeviceIdentity& after = verified.after;
  if (verified.otherDevice) {
    return u"After the update the device is " + ModelApart(after, before) + u" with " +
           FirmwareApart(after.firmwareName, after.softwareVersion, {}) + u", not " +
           ModelApart(before, after);
  }
  // The image as the catalogue names it for the model, else by its file.
  const std::u16string written =
      plan.listed ? FirmwareApart(plan.listed->firmwareName, plan.listed->software, after.firmwareName)
                  : plan.fileName;
  // Compared with the catalogue's name for the image, as `written` is with this one: if both are
  // V1.1, both show their software bytes. Without a listed row the image goes by its file name and
  // there is no name to compare.
  const std::u16string runs =
      FirmwareApart(after.firmwareName, after.softwareVersion,
                    plan.listed ? std::u16string_view(plan.listed->firmwareName) : u"");
  return u"The " + DeviceName(before) + (verified.oldFirmware ? u" still runs " : u" runs ") + runs +
         u" after the update, not " + written;
}

std::u16string UpdateErrorText(std::u16string_view sentence) {
  return u"Update Error: " + std::u16string(sentence) + u"!";
}

}  // namespace veltaro
