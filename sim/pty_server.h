// Serves a simulated device on a pseudo-terminal: a program that opens the
// slave side talks to the device as over a real adapter, echo and wire
// timing included.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "sim/device.h"
#include "sim/line.h"

namespace veltaro::sim {

class PtyServer {
 public:
  PtyServer(std::unique_ptr<Device> device, bool wireTiming);
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pseudo-terminal. On failure returns false with an errno.
  bool Open(int& osError);
  // The slave side's path, such as /dev/pts/3.
  const std::string& slavePath() const { return slavePath_; }

  // Serves until Stop() is called (from any thread or a signal handler).
  void Run();
  void Stop();

  // Logs every chunk that crosses the pseudo-terminal, one line each:
  // "from-pc <hex bytes>" as read from the client, "to-pc <hex bytes>" as
  // written back to it (echoes and answers). Null: no log.
  void SetLog(std::FILE* log) { log_ = log; }

  Device& device() { return *device_; }
  Line& line() { return line_; }

 private:
  std::unique_ptr<Device> device_;
  Line line_;
  UniqueFd master_;
  UniqueFd slave_;  // kept open so the master never sees a hang-up
  UniqueFd wake_;   // eventfd that ends Run()
  std::string slavePath_;
  std::FILE* log_ = nullptr;
};

}  // namespace veltaro::sim
