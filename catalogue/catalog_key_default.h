// The catalogue key chosen at build time: the VELTARO_CATALOG_KEY setting in
// the CMake cache, whose default the top CMakeLists.txt sets. The definition
// is generated into the build tree and compiled into the program; no C++
// source holds the value, and nothing prints it.
#pragma once

#include <string_view>

namespace veltaro {

std::string_view DefaultCatalogKey();

}  // namespace veltaro
