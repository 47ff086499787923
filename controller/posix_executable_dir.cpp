#include "controller/executable_dir.h"

#include <unistd.h>

#include <climits>

#include "base/text.h"

namespace veltaro {
namespace {

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
  // The bytes as the kernel gives them: a folder name that is not UTF-8
  // stays intact all the way to the files opened in it.
  const std::filesystem::path path = ExecutablePath();
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path();
}

std::u16string ExecutableName() {
  std::string name = ExecutablePath();
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return ToUtf16(name);
}

}  // namespace veltaro
