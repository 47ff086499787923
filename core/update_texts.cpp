#include "core/update_texts.h"

namespace veltaro {
namespace {

std::u16string DeviceName(const DeviceIdentity& device) {
  return device.shownModel().empty() ? std::u16string(u"this device") : device.shownModel();
}

}  // namespace

std::u16string HexBytes(const VersionBytes& bytes) {
  constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += u' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::u16string OtherKindImageText(const DeviceProfile& profile, std::u16string_view name) {
  return std::u16string(name) + u" is not " + std::u16string(profile.withArticle) +
         u" firmware file (" + std::u16string(profile.imageExtension) + u")";
}

std::u16string NotListedText(const std::optional<FirmwareRow>& listed, std::u16string_view name,
                             const DeviceIdentity& device) {
  if (listed) {
    return std::u16string(name) + u" is firmware for " + listed->deviceModel + u", not for " +
           DeviceName(device);
  }
  return u"The catalogue does not list " + std::u16string(name) + u" for " + DeviceName(device);
}

std::u16string DeviceNotAsShownText(DeviceCheck check, const DeviceIdentity& shown,
                                    const DeviceIdentity& found) {
  if (check != DeviceCheck::kChanged) return u"The device did not answer before the update";
  if (found.hardwareVersion != shown.hardwareVersion) {
    const std::u16string now =
        found.deviceModel.empty()
            ? u"a device the catalogue does not list (hardware " + HexBytes(found.hardwareVersion) + u")"
            : found.deviceModel;
    return u"The device is now " + now + u", not " + DeviceName(shown);
  }
  return u"The " + DeviceName(shown) + u" now runs " + found.firmwareName + u" (software " +
         HexBytes(found.softwareVersion) + u"), not " + shown.firmwareName;
}

std::u16string NotVerifiedText(const VerifyResult& verified, const FirmwareRow& listed) {
  if (verified.after.softwareVersion != verified.expectedSoftware) {
    return u"After the update the device reports software " +
           HexBytes(verified.after.softwareVersion) + u", not " + HexBytes(listed.software) +
           u" (" + listed.firmwareName + u")";
  }
  return u"After the update the device reports hardware " +
         HexBytes(verified.after.hardwareVersion) + u", not " + HexBytes(verified.expectedHardware);
}

std::u16string UpdateErrorText(std::u16string_view sentence) {
  return u"Update Error: " + std::u16string(sentence) + u"!";
}

}  // namespace veltaro
