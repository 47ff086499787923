#include "update/device_profile.h"

namespace veltaro {

const DeviceProfile* ProfileForKind(int kind) {
  switch (kind) {
    case kKindEsc:
      return &kEscProfile;
    case kKindBox:
      return &kBoxProfile;
    default:
      return nullptr;
  }
}

std::u16string ProgressText(const DeviceProfile& profile, int percent) {
  std::u16string text(profile.texts.progressPrefix);
  for (const char c : std::to_string(percent)) text += static_cast<char16_t>(c);
  text += u'%';
  return text;
}

}  // namespace veltaro
