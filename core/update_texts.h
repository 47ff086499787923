// What the hosts say about an update in words of their own making, once for
// the window and the command-line tool: version bytes as hex, an image of
// another kind or model, a device that is not the one identified, and a
// verification that failed. Each is one sentence without its final stop;
// the window puts "Update Error: " before it and "!" after it, the
// command-line tool uses it as its message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"

namespace veltaro {

// "45 3C 01 00"
std::u16string HexBytes(const VersionBytes& bytes);

// "Tempest60A_V1_1.xup is not an ESC firmware file (.eup)"
std::u16string OtherKindImageText(const DeviceProfile& profile, std::u16string_view name);

// "DriftPro80A_V2_1 is firmware for Drift Pro 80A, not for Tempest 60A", or
// "The catalogue does not list Custom for Tempest 60A" when no row names it.
std::u16string NotListedText(const std::optional<FirmwareRow>& listed, std::u16string_view name,
                             const DeviceIdentity& device);

// The device asked once more before the upload was not the one on display:
// "The device is now Tempest 120A, not Tempest 60A", "The Tempest 60A now
// runs V1.1 (software 45 3C 01 01), not V1.0", or "The device did not answer
// before the update". `found` carries the catalogue's names.
std::u16string DeviceNotAsShownText(DeviceCheck check, const DeviceIdentity& shown,
                                    const DeviceIdentity& found);
inline constexpr char16_t kNothingWritten[] = u"Nothing was written.";

// "After the update the device reports software 45 3C 01 02, not 45 3C 01 01
// (V1.1)", or the same of the hardware when the software is right.
std::u16string NotVerifiedText(const VerifyResult& verified, const FirmwareRow& listed);
inline constexpr char16_t kNotIdentifiedAgainText[] =
    u"The device was not identified again after the update";

// "Update Error: <sentence>!", the window's form.
std::u16string UpdateErrorText(std::u16string_view sentence);

}  // namespace veltaro
