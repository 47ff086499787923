// tests/feed/feed_server.py as a child process of a test: a loopback HTTPS
// server in one of its modes, its throwaway CA in a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/cli/child_process.h"

namespace veltaro::feed::testing {

class FeedServer {
 public:
  // `mode` and `argument` as feed_server.py takes them ("serve", folder).
  explicit FeedServer(const std::string& mode, const std::string& argument = {});
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/<path>".
  std::string Url(const std::string& path) const;
  // The CA to trust (VELTARO_FEED_CA_FILE); made by every mode that speaks TLS.
  std::filesystem::path caFile() const { return workdir_ / "ca.pem"; }

 private:
  std::filesystem::path workdir_;
  std::unique_ptr<cli::testing::Child> child_;
  int port_ = 0;
};

// The folder of this source tree (VELTARO_SOURCE_DIR).
std::filesystem::path SourceDir();

}  // namespace veltaro::feed::testing
