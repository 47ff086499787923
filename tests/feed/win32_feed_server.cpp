// FeedServer under Wine: the servers run already, started by
// tests/feed/win32_feed_servers.sh before this program (a Windows program
// cannot start the Linux feed_server.py itself); this finds the one of the
// mode asked for in the file VELTARO_TEST_FEED_SERVERS names. A mode that
// serves a folder serves a folder of the script's: the test's folder is
// copied into it, so that the test sees the server serve what it wrote.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/feed/feed_server_process.h"

namespace veltaro::cli::testing {

// The Windows FeedServer never starts a Child (the script does), but the
// pointer it holds for one is destroyed with it.
Child::~Child() = default;

}  // namespace veltaro::cli::testing

namespace veltaro::feed::testing {
namespace fs = std::filesystem;

std::filesystem::path SourceDir() { return VELTARO_SOURCE_DIR; }

FeedServer::FeedServer(const std::string& mode, const std::string& argument) {
  const char* list = std::getenv("VELTARO_TEST_FEED_SERVERS");
  if (list == nullptr || *list == '\0') {
    throw std::runtime_error("VELTARO_TEST_FEED_SERVERS is not set: run through win32_feed_servers.sh");
  }
  const bool folder = !argument.empty() && fs::is_directory(argument);
  const std::string key = folder ? "@folder" : argument;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    fields.resize(5);
    if (fields[0] != mode || fields[1] != key) continue;
    port_ = std::stoi(fields[2]);
    workdir_ = fs::path(fields[3]).parent_path();
    if (folder) {
      const fs::path served = fields[4];
      for (const auto& entry : fs::directory_iterator(served)) fs::remove_all(entry.path());
      fs::copy(argument, served, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    return;
  }
  throw std::runtime_error("no feed server " + mode + " " + key + " in " + list);
}

// The script stops the servers; their certificates stay theirs.
FeedServer::~FeedServer() = default;

std::string FeedServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace veltaro::feed::testing
