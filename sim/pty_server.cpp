#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

namespace veltaro::sim {
namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
  Bytes bytes;
  Clock::time_point due;  // when the last byte has crossed the wire
};

bool WriteAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

// The serving thread's timed wake-ups are the line's clock: each answer is
// written when its last byte has crossed the wire. The default timer slack
// (50 us) lets every such wake-up come late, and the lateness adds to each
// turn of the half-duplex line, so the thread asks for none while it serves
// and restores its own value afterwards.
class PreciseWakeups {
 public:
  explicit PreciseWakeups(bool wanted) {
    if (!wanted) return;
    const int current = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (current > 0 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) previous_ = current;
  }
  ~PreciseWakeups() {
    if (previous_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_), 0, 0, 0);
  }
  PreciseWakeups(const PreciseWakeups&) = delete;
  PreciseWakeups& operator=(const PreciseWakeups&) = delete;

 private:
  int previous_ = 0;
};

}  // namespace

PtyServer::PtyServer(std::unique_ptr<Device> device, bool wireTiming)
    : device_(std::move(device)) {
  line_.wireTiming = wireTiming;
}

bool PtyServer::Open(int& osError) {
  osError = 0;
  master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) {
    osError = errno;
    return false;
  }
  char name[128];
  if (ptsname_r(master_.get(), name, sizeof name) != 0) {
    osError = errno;
    return false;
  }
  slavePath_ = name;
  slave_.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_) {
    osError = errno;
    return false;
  }
  // Raw from the start, so nothing is echoed or cooked before a client
  // configures the port itself.
  termios tio{};
  tcgetattr(slave_.get(), &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_.get(), TCSANOW, &tio);
  wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) {
    osError = errno;
    return false;
  }
  return true;
}

void PtyServer::Stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_.get(), &one, sizeof one);
}

void PtyServer::Run() {
  const PreciseWakeups precise(line_.wireTiming);
  const auto epoch = Clock::now();
  const Nanos byteTime = line_.wireTiming ? ByteTime() : Nanos{0};
  std::deque<Pending> pending;
  std::uint8_t buffer[512];

  for (;;) {
    timespec timeout{0, 0};
    timespec* wait = nullptr;  // no output due: sleep until input
    if (!pending.empty()) {
      const auto left = pending.front().due - Clock::now();
      if (left > Clock::duration::zero()) {
        const auto ns = std::chrono::duration_cast<Nanos>(left).count();
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      }
      wait = &timeout;
    }
    pollfd fds[2] = {{master_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ppoll(fds, 2, wait, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;

    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master_.get(), buffer, sizeof buffer);
      if (n > 0) {
        const auto now = Clock::now();
        const Bytes chunk(buffer, buffer + n);
        for (Emission& e : line_.Transmit(chunk, std::chrono::duration_cast<Nanos>(now - epoch),
                                          device_.get())) {
          const auto due = epoch + e.start + byteTime * static_cast<long>(e.bytes.size());
          pending.push_back({std::move(e.bytes), std::chrono::time_point_cast<Clock::duration>(due)});
        }
      }
    }
    // The client purges before each command; what it purged it never sees,
    // so a flush of our output queue is not needed.
    const auto now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
      if (!WriteAll(master_.get(), pending.front().bytes)) return;
      pending.pop_front();
    }
  }
}

}  // namespace veltaro::sim
