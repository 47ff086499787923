// The feed's build settings (feed/CMakeLists.txt), compiled in from a
// generated source. Internal to the feed library: the programs read the
// settings through CurrentFeedSettings and ShippedSequence, which let the
// environment replace the first two.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltaro::feed {

std::string_view BuildFeedUrl();
std::string_view BuildFeedPublicKey();
std::uint64_t BuildDataSequence();

}  // namespace veltaro::feed
