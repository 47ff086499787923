// A pseudo-terminal for tests: the test holds the master side and plays the
// device; the code under test opens the slave side as its serial port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace veltaro::test {

class PtyPair {
 public:
  PtyPair() {
    master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) return;
    char name[128];
    if (ptsname_r(master_.get(), name, sizeof name) != 0) return;
    slavePath_ = name;
    // Hold the slave open so the master never reads a hang-up, and make it
    // raw so nothing is echoed before the port under test configures it.
    keeper_.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    tcgetattr(keeper_.get(), &tio);
    cfmakeraw(&tio);
    tcsetattr(keeper_.get(), TCSANOW, &tio);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return static_cast<bool>(keeper_); }
  const std::string& slavePath() const { return slavePath_; }
  // The slave path relative to /dev, as a port name ("pts/3").
  std::string portName() const { return slavePath_.substr(5); }

  // The device side sends bytes to the port.
  void Send(const std::vector<std::uint8_t>& bytes) const {
    [[maybe_unused]] ssize_t n = write(master_.get(), bytes.data(), bytes.size());
  }
  // What the port wrote, waiting at most `timeoutMs` for `count` bytes.
  std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs = 1000) const {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
      pollfd p{master_.get(), POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      std::uint8_t buffer[256];
      const ssize_t n = read(master_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  UniqueFd master_;
  UniqueFd keeper_;
  std::string slavePath_;
};

}  // namespace veltaro::test
