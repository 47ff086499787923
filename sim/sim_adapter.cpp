/*
 * Simulates a serial adapter in memory. Bytes written to the port go through the line model and
 * the attached device, and whatever comes back is queued with an arrival time that later reads
 * compare with the clock. The queue, the virtual clock and the plug state share one mutex, and a
 * condition variable wakes reads that wait on the real clock. An open hands out a generation
 * number, and the port calls check it under that mutex, so a handle that outlived an unplug cannot
 * touch a later session.
 */
#include "sim/sim_adapter.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "link/device_commands.h"

namespace veltaro::sim {
namespace {

// Holds only a reference and its generation, so the adapter must outlive the handle: even the
// destructor calls into it.
class SimulatedPort final : public PortHandle {
 public:
  SimulatedPort(SimulatedAdapter& adapter, int generation)
      : adapter_(adapter), generation_(generation) {}
  ~SimulatedPort() override { adapter_.ClosePort(generation_); }

  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    return adapter_.PortRead(generation_, buffer, count, timeoutMs);
  }
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    return adapter_.PortWrite(generation_, bytes, count);
  }
  bool Purge() override { return adapter_.PortPurge(generation_); }

 private:
  SimulatedAdapter& adapter_;
  const int generation_;
};

}  // namespace

SimulatedAdapter::SimulatedAdapter(ClockMode mode)
    : mode_(mode), epoch_(std::chrono::steady_clock::now()) {}

const std::u16string& SimulatedAdapter::PortName() {
  static const std::u16string name = u"ttySIM0";
  return name;
}

PortInfo SimulatedAdapter::PortRecord() {
  return {PortName(), u"/sys/devices/virtual/sim/ttySIM0",
          u"Silicon Labs CP210x USB to UART Bridge",
          UsbId{cmd::kAdapterVendorId, cmd::kAdapterProductId, u"SIM0001"}};
}

void SimulatedAdapter::Plug() {
  std::lock_guard lock(mutex_);
  plugged_ = true;
}

void SimulatedAdapter::Unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  open_ = false;  // the open handle is dead for good, even after a re-plug
  rx_.clear();
  line_.Reset();
  // A real-clock read may be asleep until its deadline; this wakes it to find the port dead and
  // return false.
  changed_.notify_all();
}

bool SimulatedAdapter::plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

bool SimulatedAdapter::portOpen() const {
  std::lock_guard lock(mutex_);
  return plugged_ && open_;
}

void SimulatedAdapter::Attach(std::unique_ptr<Device> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
}

Device* SimulatedAdapter::device() {
  std::lock_guard lock(mutex_);
  return device_.get();
}

void SimulatedAdapter::SetWireTiming(bool on) {
  std::lock_guard lock(mutex_);
  line_.wireTiming = on;
}

void SimulatedAdapter::SetEchoFault(const EchoFault& fault) {
  std::lock_guard lock(mutex_);
  line_.echoFault = fault;
}

// The caller must hold mutex_. Code already under the lock uses this instead of Now(), which would
// lock the same non-recursive mutex again.
Nanos SimulatedAdapter::NowLocked() const {
  if (mode_ == ClockMode::kVirtual) return virtualNow_;
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - epoch_);
}

Nanos SimulatedAdapter::Now() const {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

void SimulatedAdapter::Advance(Nanos duration) {
  if (mode_ == ClockMode::kReal) {
    std::this_thread::sleep_for(duration);
    return;
  }
  // Nobody needs waking here, because reads on the virtual clock do not wait on changed_.
  std::lock_guard lock(mutex_);
  virtualNow_ += duration;
}

std::vector<Bytes> SimulatedAdapter::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

Bytes SimulatedAdapter::written() const {
  std::lock_guard lock(mutex_);
  Bytes all;
  for (const Bytes& write : writes_) all.insert(all.end(), write.begin(), write.end());
  return all;
}

int SimulatedAdapter::purges() const {
  std::lock_guard lock(mutex_);
  return purges_;
}

void SimulatedAdapter::ClearLog() {
  std::lock_guard lock(mutex_);
  writes_.clear();
  purges_ = 0;
}

bool SimulatedAdapter::OpenPort(int& generation) {
  std::lock_guard lock(mutex_);
  if (!plugged_ || open_) return false;
  open_ = true;
  // Numbers are not reused: the first open gets 1, and the next one after a re-plug gets 2, so
  // handle 1 stays dead although the port is open again.
  generation = ++generation_;
  rx_.clear();
  // ClosePort empties the queue but leaves the line's state, so a new session resets it here.
  line_.Reset();
  return true;
}

void SimulatedAdapter::ClosePort(int generation) {
  std::lock_guard lock(mutex_);
  if (!Alive(generation)) return;
  open_ = false;
  rx_.clear();
  changed_.notify_all();
}

// All or nothing: either count bytes are delivered or the buffer stays untouched and the result is
// false. The time of byte count - 1 stands for the whole request, which relies on rx_ being in
// order of arrival.
bool SimulatedAdapter::PortRead(int generation, std::uint8_t* buffer, std::size_t count,
                                int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!Alive(generation)) return false;
  // Must come before the index count - 1 below, which would wrap around for zero.
  if (count == 0) return true;
  const Nanos deadline = NowLocked() + std::chrono::milliseconds(timeoutMs);
  auto take = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      buffer[i] = rx_.front().byte;
      rx_.pop_front();
    }
  };
  // A read that fails has still taken in what arrived before its end.
  auto dropUntil = [&](Nanos t) {
    while (!rx_.empty() && rx_.front().at <= t) rx_.pop_front();
  };

  if (mode_ == ClockMode::kVirtual) {
    // With bytes due at 3 and 4 ms and a 10 ms time-out from 0, a read of two sets the clock to 4
    // ms and succeeds; a read of three sets it to 10 ms, drops both and fails.
    if (rx_.size() >= count && rx_[count - 1].at <= deadline) {
      // The maximum keeps the clock from running backwards when the bytes arrived before now.
      virtualNow_ = std::max(virtualNow_, rx_[count - 1].at);
      take();
      return true;
    }
    virtualNow_ = deadline;
    dropUntil(deadline);
    return false;
  }

  for (;;) {
    // The wait releases the mutex, so the port may have been closed or unplugged meanwhile; each
    // turn checks everything afresh.
    if (!Alive(generation)) return false;
    const Nanos now = NowLocked();
    if (rx_.size() >= count && rx_[count - 1].at <= now) {
      take();
      return true;
    }
    if (now >= deadline) {
      dropUntil(now);
      return false;
    }
    Nanos wake = deadline;
    // Bytes already queued but still on the way cause no further notification when they land, so
    // the sleep has to end at their arrival time.
    if (rx_.size() >= count) wake = std::min(wake, rx_[count - 1].at);
    changed_.wait_until(lock, epoch_ + wake);
  }
}

bool SimulatedAdapter::PortWrite(int generation, const std::uint8_t* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!Alive(generation)) return false;
  Bytes sent(bytes, bytes + count);
  writes_.push_back(sent);
  const Nanos byteTime = line_.wireTiming ? ByteTime() : Nanos{0};
  for (const Emission& emission : line_.Transmit(sent, NowLocked(), device_.get())) {
    Nanos at = emission.start;
    for (std::uint8_t byte : emission.bytes) {
      // Time is added before queuing, since a byte counts as arrived once it has fully crossed:
      // the third byte lands three byte times after the start.
      at += byteTime;
      rx_.push_back({byte, at});
    }
  }
  // A negative limit means no fault. The check follows Transmit, so the packet that reaches the
  // limit is accepted but its answer is lost with the queue. The write itself still returns true;
  // the next call on the handle fails.
  if (device_ && device_->faults.unplugAfterPackets >= 0 &&
      device_->packetsAccepted() >= device_->faults.unplugAfterPackets) {
    // Disarmed once fired, or the first write after a re-plug could unplug the adapter again.
    device_->faults.unplugAfterPackets = -1;
    plugged_ = false;
    open_ = false;
    rx_.clear();
    line_.Reset();
  }
  changed_.notify_all();
  return true;
}

bool SimulatedAdapter::PortPurge(int generation) {
  std::lock_guard lock(mutex_);
  if (!Alive(generation)) return false;
  ++purges_;
  // Also discards queued bytes whose arrival time still lies ahead.
  rx_.clear();
  return true;
}

void SimulatedPortBackend::ListPorts(PortList& ports) {
  ++listCalls;
  ports.insert(ports.end(), otherPorts.begin(), otherPorts.end());
  if (adapter_.plugged() && !driverMissing) ports.push_back(SimulatedAdapter::PortRecord());
}

void SimulatedPortBackend::ListPortlessAdapters(std::vector<UsbId>& adapters) {
  if (adapter_.plugged() && driverMissing) adapters.push_back(*SimulatedAdapter::PortRecord().usb);
}

std::unique_ptr<PortHandle> SimulatedPortBackend::OpenPort(const std::u16string& portName,
                                                           int& osError) {
  ++openCalls;
  osError = 0;
  int generation = 0;
  if (portName != SimulatedAdapter::PortName() || driverMissing) {
    osError = ENOENT;
    return nullptr;
  }
  // Tested after the name, so the refusal applies to the adapter's own port only, and before the
  // plug state, so it wins over an unplugged adapter.
  if (refuseOpen != 0) {
    osError = refuseOpen;
    return nullptr;
  }
  if (!adapter_.OpenPort(generation)) {
    // The adapter refuses for two reasons only, so if it is plugged in, another handle has the
    // port open.
    osError = adapter_.plugged() ? EBUSY : ENOENT;
    return nullptr;
  }
  return std::make_unique<SimulatedPort>(adapter_, generation);
}

}  // namespace veltaro::sim
