// Port discovery over fixture sysfs trees, and opening the adapter's port
// through device nodes that lead to pseudo-terminals.
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "base/text.h"
#include "link/posix_port_backend.h"
#include "link/serial_link.h"
#include "tests/support/pty_pair.h"

namespace veltaro {
namespace {
namespace fs = std::filesystem;

struct UsbIds {
  const char* vid;
  const char* pid;
  const char* manufacturer;
  const char* product;
  const char* serial;
};

constexpr UsbIds kCp2102{"10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller",
                         "0001"};
constexpr UsbIds kFtdi{"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};

// A small sysfs: devices/ holds the device directories, class/tty/<name>
// holds a `device` link as the kernel lays them out.
class SysfsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("veltaro-sysfs-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(sys() / "class" / "tty");
    fs::create_directories(dev());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path sys() const { return root_ / "sys"; }
  fs::path dev() const { return root_ / "dev"; }

  static void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text << "\n";
  }

  // A USB device .../usb1/<port> holding the ids and strings, with its
  // interface <port>:1.0, both listed in bus/usb/devices as the kernel
  // lists them.
  fs::path AddUsbDevice(const std::string& usbPort, const UsbIds& ids) {
    const fs::path usb = sys() / "devices/pci0000:00/0000:00:14.0/usb1" / usbPort;
    const fs::path interface = usb / (usbPort + ":1.0");
    fs::create_directories(interface);
    WriteFile(usb / "idVendor", ids.vid);
    WriteFile(usb / "idProduct", ids.pid);
    if (ids.manufacturer) WriteFile(usb / "manufacturer", ids.manufacturer);
    if (ids.product) WriteFile(usb / "product", ids.product);
    if (ids.serial) WriteFile(usb / "serial", ids.serial);
    WriteFile(interface / "bInterfaceNumber", "00");
    const fs::path bus = sys() / "bus/usb/devices";
    fs::create_directories(bus);
    for (const std::string& entry : {usbPort, usbPort + ":1.0"}) {
      const fs::path target = entry == usbPort ? usb : interface;
      fs::create_directory_symlink(fs::relative(target, bus), bus / entry);
    }
    return usb;
  }

  // A USB serial converter with its driver: .../usb1/<port>/<port>:1.0/<tty>.
  fs::path AddUsbTty(const std::string& tty, const std::string& usbPort, const UsbIds& ids) {
    const fs::path port = AddUsbDevice(usbPort, ids) / (usbPort + ":1.0") / tty;
    fs::create_directories(port / "tty" / tty);
    LinkClass(tty, port);
    return port;
  }

  void AddPlatformTty(const std::string& tty) {
    const fs::path device = sys() / "devices/platform/serial8250" / tty;
    fs::create_directories(device);
    LinkClass(tty, device);
  }

  void AddVirtualTty(const std::string& tty) {
    fs::create_directories(sys() / "devices/virtual/tty" / tty);
    fs::create_directory_symlink("../../devices/virtual/tty/" + tty, sys() / "class/tty" / tty);
  }

  void LinkClass(const std::string& tty, const fs::path& device) {
    const fs::path entry = sys() / "class/tty" / tty;
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
  }

  // The device node /dev/<tty> leads to a pseudo-terminal the test holds.
  test::PtyPair& AddNode(const std::string& tty) {
    ptys_.push_back(std::make_unique<test::PtyPair>());
    fs::create_symlink(ptys_.back()->slavePath(), dev() / tty);
    return *ptys_.back();
  }

  fs::path root_;
  std::vector<std::unique_ptr<test::PtyPair>> ptys_;
};

TEST_F(SysfsFixture, ListsUsbSerialPortsOnlyWithTheirIdsAndNames) {
  const fs::path adapter = AddUsbTty("ttyUSB0", "1-1", kCp2102);
  const fs::path ftdi = AddUsbTty("ttyUSB1", "1-2", kFtdi);
  AddPlatformTty("ttyS0");
  AddVirtualTty("tty0");

  PosixPortBackend backend(sys(), dev());
  PortList ports;
  backend.ListPorts(ports);

  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], (PortInfo{ToUtf16((dev() / "ttyUSB0").string()),
                                ToUtf16(fs::canonical(adapter).string()),
                                u"Silicon Labs CP2102 USB to UART Bridge Controller",
                                UsbId{0x10C4, 0xEA60, u"0001"}}));
  EXPECT_EQ(ports[1], (PortInfo{ToUtf16((dev() / "ttyUSB1").string()),
                                ToUtf16(fs::canonical(ftdi).string()), u"FTDI FT232R USB UART",
                                UsbId{0x0403, 0x6001, u"A50285BI"}}));
  EXPECT_TRUE(IsAdapter(ports[0]));
  EXPECT_FALSE(IsAdapter(ports[1]));

  // Appends, never empties.
  backend.ListPorts(ports);
  EXPECT_EQ(ports.size(), 4u);
}

// The description is the device's own words: nothing is cut from it, so
// "COM" and parentheses in it stay as they are.
TEST_F(SysfsFixture, DescriptionIsTheDevicesOwnWords) {
  const UsbIds odd{"10C4", "EA60", nullptr, "USB COM Port (rev 2)", nullptr};
  AddUsbTty("ttyUSB3", "1-4", odd);
  PosixPortBackend backend(sys(), dev());
  PortList ports;
  backend.ListPorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].description, u"USB COM Port (rev 2)");
  EXPECT_EQ(ports[0].name, ToUtf16((dev() / "ttyUSB3").string()));
  // sysfs may spell the ids in capitals; they are numbers all the same.
  EXPECT_EQ(ports[0].usb, (UsbId{0x10C4, 0xEA60, {}}));
  EXPECT_TRUE(IsAdapter(ports[0]));
}

TEST_F(SysfsFixture, ListsInNaturalNameOrder) {
  for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB1"}) {
    AddUsbTty(tty, std::string("1-") + (tty + 3), kFtdi);
  }
  PosixPortBackend backend(sys(), dev());
  PortList ports;
  backend.ListPorts(ports);
  std::vector<std::string> names;
  for (const PortInfo& p : ports) names.push_back(fs::path(ToUtf8(p.name)).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyUSB1", "ttyUSB2", "ttyUSB10"}));
}

TEST_F(SysfsFixture, OpensTheFirstAdapterWhosePortOpens) {
  AddUsbTty("ttyUSB0", "1-1", kFtdi);  // not the adapter, never tried
  AddUsbTty("ttyUSB1", "1-2", kCp2102);
  AddUsbTty("ttyUSB2", "1-3", kCp2102);
  AddUsbTty("ttyUSB3", "1-4", kCp2102);
  AddNode("ttyUSB0");
  test::PtyPair& held = AddNode("ttyUSB1");
  test::PtyPair& free = AddNode("ttyUSB2");
  AddNode("ttyUSB3");

  // Another program holds the first adapter's port.
  const int other = open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

  PosixPortBackend backend(sys(), dev());
  SerialLink link(backend);
  ASSERT_TRUE(link.OpenAdapterPort());
  EXPECT_EQ(link.ports.size(), 4u);

  const std::uint8_t probe = 0xD6;
  ASSERT_TRUE(link.Write(&probe, 1));
  EXPECT_EQ(free.Receive(1), std::vector<std::uint8_t>{0xD6});
  EXPECT_TRUE(held.Receive(1, 50).empty());
  close(other);
}

TEST_F(SysfsFixture, NoAdapterOrNoOpenablePortFails) {
  AddUsbTty("ttyUSB0", "1-1", kFtdi);
  AddUsbTty("ttyUSB1", "1-2", kCp2102);  // listed, but no device node
  PosixPortBackend backend(sys(), dev());
  SerialLink link(backend);
  EXPECT_FALSE(link.OpenAdapterPort());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.ports.size(), 2u);  // the fresh list is kept
  EXPECT_EQ(link.lastOpenError(), ENOENT);
}

// A CP210x on the bus with no tty below it has no driver bound to it: it
// is an adapter without a port. One with its tty, another maker's device
// without one, and the interfaces' own entries are not.
TEST_F(SysfsFixture, ListsTheAdaptersThatHaveNoPort) {
  AddUsbTty("ttyUSB0", "1-1", kCp2102);
  AddUsbDevice("1-2", kFtdi);
  AddUsbDevice("1-10", {"10c4", "ea60", "Silicon Labs", "CP2102", "0010"});
  AddUsbDevice("1-3", {"10C4", "EA60", nullptr, nullptr, nullptr});

  PosixPortBackend backend(sys(), dev());
  std::vector<UsbId> portless{UsbId{1, 2, u"kept"}};
  backend.ListPortlessAdapters(portless);
  EXPECT_EQ(portless, (std::vector<UsbId>{UsbId{1, 2, u"kept"}, UsbId{0x10C4, 0xEA60, {}},
                                          UsbId{0x10C4, 0xEA60, u"0010"}}));

  PosixPortBackend nowhere(root_ / "nowhere", dev());
  std::vector<UsbId> none;
  nowhere.ListPortlessAdapters(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(SysfsFixture, MissingSysfsLeavesTheListAlone) {
  PosixPortBackend backend(root_ / "nowhere", dev());
  PortList ports{{u"kept", u"kept", u"kept", std::nullopt}};
  backend.ListPorts(ports);
  EXPECT_EQ(ports.size(), 1u);
}

TEST(PosixPortBackend, RefusesNamesThatLeaveTheDeviceDirectory) {
  PosixPortBackend backend("/nonexistent-sys", "/dev");
  for (const char16_t* name : {u"../etc/passwd", u"/etc/passwd", u"/dev/../etc/shadow",
                               u"/dev", u"/dev/", u"/devices/ttyUSB0", u"pts/../../etc/passwd",
                               u"", u"."}) {
    int error = -1;
    EXPECT_EQ(backend.OpenPort(name, error), nullptr) << ToUtf8(name);
    EXPECT_EQ(error, 0) << ToUtf8(name);
  }
}

}  // namespace
}  // namespace veltaro
