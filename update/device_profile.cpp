/*
 * Finds the constant profile of a device kind and applies the rules that read it. The three
 * lookups scan kDeviceProfiles in order and return pointers to static data, so callers free
 * nothing but must handle null.
 */
#include "update/device_profile.h"

#include <algorithm>

namespace veltaro {

bool IdentificationRule::IsGoodProbeReply(std::span<const std::uint8_t> reply) const {
  const auto length = static_cast<std::size_t>(probeReplyLength);
  if (reply.size() < length) return false;
  // The good replies lie end to end, so the length is also the step and must be above zero for the
  // loop to advance. Reply bytes past that length are ignored.
  for (std::size_t at = 0; at + length <= goodProbeReplies.size(); at += length) {
    if (std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length),
                   goodProbeReplies.begin() + static_cast<std::ptrdiff_t>(at))) {
      return true;
    }
  }
  return false;
}

const DeviceProfile* ProfileOf(DeviceKind kind) {
  for (const DeviceProfile* profile : kDeviceProfiles) {
    if (profile->kind == kind) return profile;
  }
  return nullptr;
}

const DeviceProfile* ProfileOfWord(std::string_view word) {
  for (const DeviceProfile* profile : kDeviceProfiles) {
    if (profile->word == word) return profile;
  }
  return nullptr;
}

const DeviceProfile* ProfileOfImage(std::u16string_view path) {
  // The comparison is case-sensitive: "a.EUP" finds no profile.
  for (const DeviceProfile* profile : kDeviceProfiles) {
    // A name of its own before the extension: ".eup" alone is no image.
    if (path.size() > profile->imageExtension.size() && path.ends_with(profile->imageExtension)) {
      return profile;
    }
  }
  return nullptr;
}

std::u16string ProgressText(const DeviceProfile& profile, int percent) {
  std::u16string text(profile.texts.progressPrefix);
  // Decimal digits and a minus sign are ASCII, so widening each char keeps its value; percent is
  // not clamped.
  for (const char c : std::to_string(percent)) text += static_cast<char16_t>(c);
  text += u'%';
  return text;
}

}  // namespace veltaro
