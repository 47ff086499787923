// The catalogue key chosen at build time (the VELTARO_CATALOG_KEY cache
// setting). The definition is generated into the build tree, so the value
// lives in the build configuration and not in the sources.
#pragma once

#include <string_view>

namespace veltaro {

std::string_view DefaultCatalogKey();

}  // namespace veltaro
