// What the hosts say about an update in words of their own making, once for
// the window and the command-line tool: version bytes as hex, an image of
// another kind or model, a device that is not the one identified, and a
// verification that failed. Each is one short sentence without its final
// stop; the window puts "Update Error: " before it and "!" after it, the
// command-line tool uses it as its message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace veltaro {

// "45 3C 01 00"
std::u16string HexBytes(const VersionBytes& bytes);

// "Tempest60A_V1_1.xup is not an ESC firmware file (.eup)"
std::u16string OtherKindImageText(const DeviceProfile& profile, std::u16string_view name);

// "DriftPro80A_V2_1 is firmware for Drift Pro 80A, not for Tempest 60A"
// (the first of `rows`, the rows that name the image), or "The catalogue
// does not list Custom for Tempest 60A" when no row names it.
std::u16string NotListedText(const std::vector<FirmwareRow>& rows, std::u16string_view name,
                             const DeviceIdentity& device);

// The device identified once more before the upload was another one, or
// runs other firmware, than the one on display: "The device is now Tempest
// 120A, not Tempest 60A; nothing was written", "The Tempest 60A now runs
// V1.1, not V1.0; nothing was written". Names that do not tell the two
// apart (the same, or none) get their version bytes: "Tempest 60A
// (hardware 56 45 01 3D)". Both carry the catalogue's names.
std::u16string DeviceChangedText(const DeviceProfile& profile, const DeviceIdentity& shown,
                                 const DeviceIdentity& found);

// What a device that came back after the upload runs, when that is not
// the image: "The Tempest 60A still runs V1.0 after the update, not V1.1",
// "The Tempest 60A runs V1.2 after the update, not V1.1", or, when another
// device answered, "After the update the device is Tempest 120A with V2.0,
// not Tempest 60A".
std::u16string NotVerifiedText(const UpdatePlan& plan, const VerifyResult& verified);
inline constexpr char16_t kNotIdentifiedAgainText[] =
    u"The device was not identified again after the update";

// "Update Error: <sentence>!", the window's form.
std::u16string UpdateErrorText(std::u16string_view sentence);

}  // namespace veltaro
