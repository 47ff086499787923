// Names a table row's case after the row's `name`, for
// INSTANTIATE_TEST_SUITE_P: every character that may not stand in a test
// name becomes '_'.
#pragma once

#include <cctype>
#include <string>

namespace veltaro::test {

struct RowName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace veltaro::test
