/*
 * Works out why a serial port cannot be used on a system with a /proc tree, and puts the reason in
 * words the user can act on. CheckPortStatus asks PortAccessError whether the node can be read and
 * written, then PortHolders which other processes have it open, and PortAccessAdvice turns the
 * resulting errno into text. Nothing is kept between calls: the process tree under procRoot is
 * read anew each time, so two answers can differ when a process starts or ends in between. One
 * table, kGrabbers, serves both the notes on running programs and the advice for an adapter
 * without a port.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "base/text.h"
#include "diagnostics/port_access.h"

namespace veltaro {
namespace fs = std::filesystem;

namespace {

// The udev rule the package installs: it tags the adapter (10c4:ea60)
// with uaccess, so the logged-in user gets it.
constexpr char kUdevRule[] = "/usr/lib/udev/rules.d/60-veltaro-pclink.rules";

// The kernel cuts comm to 15 characters, so a longer name in `program` would never match.
struct Grabber {
  const char* program;  // as in /proc/<pid>/comm
  const char* note;
  bool takesDevice;  // takes the whole USB device, so that it has no port
};

// The order counts where several match: PortlessAdapterAdvice stops at the first entry that fits,
// while PortGrabberNotes collects them all.
constexpr Grabber kGrabbers[] = {
    {"brltty",
     "brltty is running; it claims CP210x adapters as Braille displays. If you use no Braille "
     "display, remove it (sudo apt remove brltty) or stop it (sudo systemctl stop brltty).",
     true},
    {"ModemManager",
     "ModemManager is running; it probes new serial ports as modems and holds them for a few "
     "seconds. Try again, or stop it (sudo systemctl stop ModemManager).",
     false},
};


// getline drops the newline that ends comm. If the process is already gone, the name stays empty
// and so matches no entry of kGrabbers.
std::string CommandName(const fs::path& processDir) {
  std::ifstream in(processDir / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Processes are the entries of /proc whose names are all digits: "4711" passes, "self" and
// "meminfo" do not. PortHolders relies on this when it turns the name into a pid with atoi.
bool IsProcessDir(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

bool Running(const fs::path& procRoot, const char* program) {
  // With an error code given, a procRoot that cannot be opened yields an empty iteration instead
  // of an exception, and so the answer false.
  std::error_code ec;
  for (const auto& process : fs::directory_iterator(procRoot, ec)) {
    if (IsProcessDir(process) && CommandName(process.path()) == program) return true;
  }
  return false;
}

std::string HoldersText(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const PortHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += holder.program + " (pid " + std::to_string(holder.pid) + ")";
  }
  return text;
}

}  // namespace

// A bare name is taken as relative to /dev: "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/ttyUSB0"
// stays as it is.
fs::path PortDeviceNode(const std::u16string& portName) {
  const fs::path path(ToUtf8(portName));
  return path.is_absolute() ? path : fs::path("/dev") / path;
}

// Finds holders by comparing the link behind each open descriptor, /proc/<pid>/fd/<n>, with the
// port's node. An empty result means that no holder was seen, not that there is none: the
// descriptors of another user's process are usually unreadable without root.
std::vector<PortHolder> PortHolders(const std::u16string& portName, const fs::path& procRoot) {
  std::vector<PortHolder> holders;
  std::error_code ec;
  const fs::path node = PortDeviceNode(portName);
  const std::string self = std::to_string(getpid());
  for (const auto& process : fs::directory_iterator(procRoot, ec)) {
    // This process is left out, so a port it has open itself does not count as held.
    if (!IsProcessDir(process) || process.path().filename() == self) continue;
    // An unreadable fd folder, or a process that has just ended, gives an empty inner loop, and
    // the search goes on with the next process.
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == node) {
        holders.push_back({std::atoi(process.path().filename().c_str()),
                           CommandName(process.path())});
        // One match is enough: a process with several descriptors on the port is listed once.
        break;
      }
    }
  }
  return holders;
}

std::vector<std::string> PortGrabberNotes(const fs::path& procRoot) {
  std::vector<std::string> notes;
  for (const Grabber& grabber : kGrabbers) {
    if (Running(procRoot, grabber.program)) notes.emplace_back(grabber.note);
  }
  return notes;
}

std::string PortlessAdapterAdvice(const std::vector<UsbId>& adapters, const fs::path& procRoot) {
  if (adapters.empty()) return {};
  std::string advice =
      "A CP210x USB adapter is plugged in, but no serial port came with it: no driver took it.";
  for (const Grabber& grabber : kGrabbers) {
    // Only a program that takes the whole device can explain a missing port; ModemManager needs a
    // port to probe, so its note is passed over here.
    if (grabber.takesDevice && Running(procRoot, grabber.program)) {
      return advice + " " + grabber.note;
    }
  }
  return advice + " Plug it in again; if it still gets no port, load its driver (sudo modprobe "
                  "cp210x).";
}

int PortAccessError(const std::u16string& portName) {
  const fs::path node = PortDeviceNode(portName);
  // access tests the permissions without opening the device. errno is read only after a failure,
  // because a success does not set it.
  return access(node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

std::string PortAccessAdvice(const std::u16string& portName, int osError,
                             const fs::path& procRoot) {
  std::string advice;
  // Cases that break get the notes on running grabbers added below; those that return do not,
  // since such a program explains neither a missing device nor an unknown error.
  switch (osError) {
    case EACCES:
    case EPERM:
      advice = "You may not open " + PortDeviceNode(portName).string() +
               ". Add yourself to the dialout group (sudo usermod -aG dialout $USER, then log "
               "in again), or install the package, whose udev rule " +
               kUdevRule + " gives the logged-in user the adapter (TAG+=\"uaccess\").";
      break;
    case EBUSY:
    case EWOULDBLOCK: {
      const auto holders = PortHolders(portName, procRoot);
      // Holders may be invisible to this user, so the text has a form without names.
      advice = holders.empty()
                   ? std::string("Another program holds the port.")
                   : "The port is held by " + HoldersText(holders) + ".";
      advice += " Close that program and try again.";
      break;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "The port is gone. Check that the USB adapter is plugged in.";
    default:
      return {};
  }
  for (const std::string& note : PortGrabberNotes(procRoot)) advice += " " + note;
  return advice;
}

PortStatus CheckPortStatus(const PortInfo& port, const fs::path& procRoot) {
  // Access comes first: a node that is missing or forbidden is reported as such, without a search
  // through the processes.
  if (const int error = PortAccessError(port.name); error != 0) {
    return {PortState::kNoAccess, PortAccessAdvice(port.name, error, procRoot)};
  }
  if (!PortHolders(port.name, procRoot).empty()) {
    // No open has failed here, so EBUSY is passed in to choose the text for a held port.
    // PortAccessAdvice looks up the holders again; if the last one has left meanwhile, the text
    // names none.
    return {PortState::kInUse, PortAccessAdvice(port.name, EBUSY, procRoot)};
  }
  return {PortState::kFree, {}};
}

// EBUSY and EWOULDBLOCK fall to the default, because a holder can close the port at any moment.
// EACCES is final here, since on Linux it speaks of permissions and not of another program.
bool OpenErrorIsFinal(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTTY:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return true;
    default:
      return false;
  }
}

std::string NotASerialDeviceText(int osError) {
  return osError == ENOTTY || osError == EISDIR ? "is not a serial device" : "";
}

}  // namespace veltaro
