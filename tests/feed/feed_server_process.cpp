/*
 * Runs feed_server.py for the lifetime of one object. The constructor blocks until the script
 * prints its port, so Url is usable as soon as construction succeeds.
 */
#include "tests/feed/feed_server_process.h"

#include <signal.h>

#include <stdexcept>

namespace veltaro::feed::testing {

std::filesystem::path SourceDir() { return VELTARO_SOURCE_DIR; }

FeedServer::FeedServer(const std::string& mode, const std::string& argument)
    : workdir_(cli::testing::TempDir()) {
  std::vector<std::string> args{"--workdir", workdir_.string(), mode};
  if (!argument.empty()) args.push_back(argument);
  child_ = std::make_unique<cli::testing::Child>(SourceDir() / "tests/feed/feed_server.py", args);
  // No line at all becomes an empty string and fails the same check as a wrong line. From "port
  // 8443", substr(5) leaves "8443".
  const std::string line = child_->ReadLine().value_or("");
  if (line.rfind("port ", 0) != 0) {
    throw std::runtime_error("feed_server.py " + mode + " did not start: " + line);
  }
  port_ = std::stoi(line.substr(5));
}

FeedServer::~FeedServer() {
  // SIGKILL can't be caught, and waiting before the removal means the server is no longer using
  // the folder when it is deleted.
  child_->Signal(SIGKILL);
  child_->Wait();
  std::error_code ec;
  std::filesystem::remove_all(workdir_, ec);
}

std::string FeedServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace veltaro::feed::testing
