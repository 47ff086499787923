// The catalogue file on Linux: native byte paths.
#include <sys/stat.h>

#include "catalogue/database_file.h"

namespace veltaro {

bool IsRegularDatabaseFile(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string DatabaseUriPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path.native() : absolute.native();
}

}  // namespace veltaro
