// The Win32 port backend without a serial device: discovery through device
// rows fed in place of the setup services (which records are listed, and
// which port the serial link then opens, with the adapter among other
// ports, two adapters, friendly names without a port and ids in either
// case), the records it makes of the rows (port name, description, USB ids),
// the names it opens, and its exclusive open. The real reads and
// writes are proved by win32_serial_test.sh over a Wine-mapped COM port.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/unique_handle.h"
#include "link/serial_link.h"
#include "link/win32_port_backend.h"

namespace veltaro {
namespace {

// Interface paths as Windows reports them for the COM-port interface class.
constexpr char16_t kClassSuffix[] = u"#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

std::u16string UsbPath(std::u16string_view ids, std::u16string_view serial) {
  return u"\\\\?\\usb#" + std::u16string(ids) + u"#" + std::u16string(serial) + kClassSuffix;
}

const std::u16string kBuiltInPath = u"\\\\?\\acpi#pnp0501#1" + std::u16string(kClassSuffix);
const std::u16string kFtdiPath = u"\\\\?\\ftdibus#vid_0403+pid_6001+a50285bia#0000" +
                                 std::u16string(kClassSuffix);
const std::u16string kAdapterA = UsbPath(u"vid_10c4&pid_ea60", u"0001");
const std::u16string kAdapterB = UsbPath(u"vid_10c4&pid_ea60", u"0002");
const std::u16string kAdapterUpper = UsbPath(u"VID_10C4&PID_EA60", u"0003");

class CannedRows final : public ComPortDeviceSource {
 public:
  explicit CannedRows(std::vector<ComPortDeviceRow> rows, std::vector<std::u16string> usb = {})
      : rows_(std::move(rows)), usb_(std::move(usb)) {}
  std::vector<ComPortDeviceRow> PresentComPorts() override { return rows_; }
  std::vector<std::u16string> PresentUsbDevices() override { return usb_; }

 private:
  std::vector<ComPortDeviceRow> rows_;
  std::vector<std::u16string> usb_;
};

class FakePort final : public PortHandle {
 public:
  bool Read(std::uint8_t*, std::size_t, int) override { return false; }
  bool Write(const std::uint8_t*, std::size_t) override { return false; }
  bool Purge() override { return true; }
};

// The real Win32 discovery over canned rows; opening is recorded instead of
// reaching a device, and the names in `busy` fail as a port that another
// program holds does.
class RecordingBackend final : public Win32PortBackend {
 public:
  RecordingBackend(std::vector<ComPortDeviceRow> rows, std::set<std::u16string> busy)
      : Win32PortBackend(std::make_unique<CannedRows>(std::move(rows))), busy_(std::move(busy)) {}

  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override {
    opened.push_back(portName);
    if (busy_.count(portName) != 0) {
      osError = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    osError = 0;
    return std::make_unique<FakePort>();
  }

  std::vector<std::u16string> opened;

 private:
  std::set<std::u16string> busy_;
};

struct AdapterSearchCase {
  const char* name;
  std::vector<ComPortDeviceRow> rows;
  std::set<std::u16string> busy;
  std::vector<std::u16string> expectOpened;  // every open attempt, in order
  bool expectOpen;
};

std::string PrintName(const ::testing::TestParamInfo<AdapterSearchCase>& info) {
  return info.param.name;
}

class AdapterSearch : public ::testing::TestWithParam<AdapterSearchCase> {};

TEST_P(AdapterSearch, OpensTheFirstAdapterPortThatOpens) {
  const AdapterSearchCase& c = GetParam();
  RecordingBackend backend(c.rows, c.busy);
  SerialLink link(backend);

  EXPECT_EQ(link.OpenAdapterPort(), c.expectOpen);
  EXPECT_EQ(backend.opened, c.expectOpened);
  EXPECT_EQ(link.IsOpen(), c.expectOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AdapterSearch,
    ::testing::Values(
        AdapterSearchCase{"AdapterAmongOtherPorts",
                          {{kBuiltInPath, u"Communications Port (COM1)"},
                           {kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
                           {kFtdiPath, u"USB Serial Port (COM7)"}},
                          {},
                          {u"COM5"},
                          true},
        AdapterSearchCase{"TwoPortDigits",
                          {{kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM12)"}},
                          {},
                          {u"COM12"},
                          true},
        AdapterSearchCase{"TwoAdaptersTakesTheFirst",
                          {{kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
                           {kAdapterB, u"Silicon Labs CP210x USB to UART Bridge (COM6)"}},
                          {},
                          {u"COM5"},
                          true},
        AdapterSearchCase{"FirstAdapterHeldElsewhere",
                          {{kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
                           {kAdapterB, u"Silicon Labs CP210x USB to UART Bridge (COM6)"}},
                          {u"COM5"},
                          {u"COM5", u"COM6"},
                          true},
        AdapterSearchCase{"BothAdaptersHeldElsewhere",
                          {{kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
                           {kAdapterB, u"Silicon Labs CP210x USB to UART Bridge (COM6)"}},
                          {u"COM5", u"COM6"},
                          {u"COM5", u"COM6"},
                          false},
        // No ")" after "COM": the cut is empty, nothing is opened for it and
        // the search goes on.
        AdapterSearchCase{"FriendlyNameWithoutPort",
                          {{kAdapterA, u"CP210x USB to UART Bridge COM"},
                           {kAdapterB, u"Silicon Labs CP210x USB to UART Bridge (COM8)"}},
                          {},
                          {u"COM8"},
                          true},
        // No "COM" at all: the cut runs from the start to the first ")".
        AdapterSearchCase{"FriendlyNameWithoutCom",
                          {{kAdapterA, u"Bridge (port 1)"}},
                          {},
                          {u"Bridge (port 1"},
                          true},
        // A device without a friendly name is not listed at all.
        AdapterSearchCase{"NoFriendlyName",
                          {{kAdapterA, std::nullopt},
                           {kAdapterB, u"Silicon Labs CP210x USB to UART Bridge (COM6)"}},
                          {},
                          {u"COM6"},
                          true},
        AdapterSearchCase{"UpperCaseIdsDoNotMatch",
                          {{kAdapterUpper, u"Silicon Labs CP210x USB to UART Bridge (COM3)"}},
                          {},
                          {},
                          false},
        AdapterSearchCase{"UpperCaseBeforeLowerCase",
                          {{kAdapterUpper, u"Silicon Labs CP210x USB to UART Bridge (COM3)"},
                           {kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM4)"}},
                          {},
                          {u"COM4"},
                          true},
        AdapterSearchCase{"OtherPortsOnly",
                          {{kBuiltInPath, u"Communications Port (COM1)"},
                           {kFtdiPath, u"USB Serial Port (COM7)"}},
                          {},
                          {},
                          false},
        AdapterSearchCase{"NoPorts", {}, {}, {}, false}),
    PrintName);

// The records one row each makes (rows without a friendly name make none).
PortList ListRows(std::vector<ComPortDeviceRow> rows) {
  Win32PortBackend backend(std::make_unique<CannedRows>(std::move(rows)));
  PortList ports;
  backend.ListPorts(ports);
  return ports;
}

TEST(Win32Discovery, ListsRowsWithAFriendlyNameInEnumerationOrderAndAppends) {
  Win32PortBackend backend(std::make_unique<CannedRows>(std::vector<ComPortDeviceRow>{
      {kFtdiPath, u"USB Serial Port (COM7)"},
      {kAdapterB, std::nullopt},
      {kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
      {kBuiltInPath, u""},
  }));
  const PortInfo kept{u"COM2", u"kept", u"earlier record", std::nullopt};
  PortList ports{kept};
  backend.ListPorts(ports);

  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0], kept);
  EXPECT_EQ(ports[1], (PortInfo{u"COM7", kFtdiPath, u"USB Serial Port",
                                UsbId{0x0403, 0x6001, u"a50285bia"}}));
  EXPECT_EQ(ports[2], (PortInfo{u"COM5", kAdapterA, u"Silicon Labs CP210x USB to UART Bridge",
                                UsbId{0x10C4, 0xEA60, u"0001"}}));
  // An empty friendly name is still a name the device has: listed, with no
  // port name to open.
  EXPECT_EQ(ports[3], (PortInfo{u"", kBuiltInPath, u"", std::nullopt}));
}

// The port name is cut from the friendly name: from the first "COM" (or the
// start) up to the first ")" after it.
// A CP210x among the USB devices whose serial number no listed adapter port
// has gets no COM port from Windows: its driver is missing. Instance ids
// and serial numbers compare without case; a row without a friendly name
// is no port.
TEST(Win32Discovery, AdaptersWithoutACOMPortHaveNoDriver) {
  Win32PortBackend backend(std::make_unique<CannedRows>(
      std::vector<ComPortDeviceRow>{
          {kAdapterA, u"Silicon Labs CP210x USB to UART Bridge (COM5)"},
          {UsbPath(u"vid_10c4&pid_ea60", u"abc7"), u"Silicon Labs CP210x USB to UART Bridge (COM6)"},
          {kAdapterB, std::nullopt},
          {kFtdiPath, u"USB Serial Port (COM7)"},
      },
      std::vector<std::u16string>{
          u"USB\\VID_10C4&PID_EA60\\0001",      // COM5
          u"USB\\VID_10C4&PID_EA60\\ABC7",      // COM6, its serial in capitals here
          u"USB\\VID_10C4&PID_EA60\\0002",      // an interface without a friendly name
          u"usb\\vid_10c4&pid_ea60\\NoDriver",  // no interface at all
          u"USB\\VID_0403&PID_6001\\A50285BIA",  // another maker's device
          u"USB\\ROOT_HUB30\\4&1a2b3c&0&0",
          u"USB\\VID_10C4&PID_EA61\\0009",
      }));
  std::vector<UsbId> portless{UsbId{1, 2, u"kept"}};
  backend.ListPortlessAdapters(portless);
  EXPECT_EQ(portless, (std::vector<UsbId>{UsbId{1, 2, u"kept"}, UsbId{0x10C4, 0xEA60, u"0002"},
                                          UsbId{0x10C4, 0xEA60, u"NoDriver"}}));
}

TEST(Win32Discovery, PortNameIsCutFromTheFriendlyName) {
  const struct {
    const char16_t* friendlyName;
    const char16_t* name;
    const char16_t* description;
  } cases[] = {
      {u"Silicon Labs CP210x USB to UART Bridge (COM12)", u"COM12",
       u"Silicon Labs CP210x USB to UART Bridge"},
      {u"Silicon Labs CP210x USB to UART Bridge (COM3)", u"COM3",
       u"Silicon Labs CP210x USB to UART Bridge"},
      // No "COM": from the start up to the first ")".
      {u"Serial port (ttyS0)", u"Serial port (ttyS0", u"Serial port (ttyS0)"},
      // "COM" but no ")" after it: empty, whose open fails.
      {u"Bridge (COM7", u"", u"Bridge"},
      {u"COM5", u"", u"COM5"},
      // Case-sensitive: "com" does not count, so the cut starts at 0.
      {u"usb com port (com4)", u"usb com port (com4", u"usb com port (com4)"},
      // The first "COM" wins, and the first ")" after it.
      {u"COMx (COM9) (COM10)", u"COMx (COM9", u"COMx (COM9)"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    const PortList ports = ListRows({{kAdapterA, c.friendlyName}});
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, c.name) << ToUtf8(c.friendlyName);
    EXPECT_EQ(ports[0].description, c.description) << ToUtf8(c.friendlyName);
  }
}

// The adapter is known by its id text in the interface path, exactly as
// Windows writes it (lower case), after the path's first character.
TEST(Win32Discovery, AdapterIdsNeedExactLowerCaseTextAfterFirstCharacter) {
  const struct {
    const char16_t* devicePath;
    bool adapter;
  } cases[] = {
      {u"\\\\?\\usb#vid_10c4&pid_ea60#0001#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", true},
      {u"usb#vid_10c4&pid_ea60#0001#/sys/devices/x/ttyUSB0", true},
      {u"\\\\?\\USB#VID_10C4&PID_EA60#0001", false},  // capital letters
      {u"usb#vid_10C4&pid_EA60#0001", false},
      {u"usb#vid_10c4+pid_ea60#0001", false},           // another spelling of the ids
      {u"vid_10c4&pid_ea60#at-the-very-start", false},  // position 0 does not count
      {u"xvid_10c4&pid_ea60", true},                    // position 1 does
      {u"usb#vid_0403&pid_6001#FTDI", false},           // another USB serial chip
      {u"usb#vid_10c4&pid_ea61#0001", false},
      {u"usb#vid_0403&pid_6001#x#vid_10c4&pid_ea60", true},  // anywhere after the start
      {u"", false},
  };
  for (const auto& c : cases) {
    const PortList ports = ListRows({{c.devicePath, u"Bridge (COM4)"}});
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(IsAdapter(ports[0]), c.adapter) << ToUtf8(c.devicePath);
    EXPECT_EQ(ports[0].node, c.devicePath);
  }
}

// Other USB devices keep their ids for the port listing.
TEST(Win32Discovery, OtherUsbDevicesKeepTheirIdsAndSerial) {
  const struct {
    const char16_t* devicePath;
    std::optional<UsbId> usb;
  } cases[] = {
      {u"\\\\?\\usb#vid_10c4&pid_ea60#0001#{86e0d1e0}", UsbId{0x10C4, 0xEA60, u"0001"}},
      {u"\\\\?\\usb#vid_0403&pid_6001#A50285BI#{86e0d1e0}", UsbId{0x0403, 0x6001, u"A50285BI"}},
      {u"\\\\?\\ftdibus#vid_0403+pid_6001+a50285bia#0000#{86e0d1e0}",
       UsbId{0x0403, 0x6001, u"a50285bia"}},
      {u"\\\\?\\usb#vid_1a86&pid_7523", UsbId{0x1A86, 0x7523, u""}},
      {u"\\\\?\\acpi#pnp0501#1#{86e0d1e0}", std::nullopt},
      {u"\\\\?\\usb#vid_10c4+pid_ea60#0001", std::nullopt},  // not the adapter's spelling
      {u"\\\\?\\usb#vid_xyzw&pid_6001#0001", std::nullopt},
  };
  for (const auto& c : cases) {
    const PortList ports = ListRows({{c.devicePath, u"Port (COM4)"}});
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].usb, c.usb) << ToUtf8(c.devicePath);
  }
}

TEST(Win32Discovery, PortPathsCarryTheDevicePrefixAndNothingElse) {
  const struct {
    std::u16string name;
    std::u16string path;
  } cases[] = {
      {u"COM5", u"\\\\.\\COM5"},
      {u"COM12", u"\\\\.\\COM12"},
      {u"\\\\.\\COM5", u"\\\\.\\COM5"},  // as a user may type it
      {u"", u""},
      {u"\\\\.\\", u""},
      {u"COM5\\..\\C:", u""},
      {u"..\\Windows", u""},
      {u"COM5/x", u""},
      {std::u16string(u"COM5\0x", 6), u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComPortPath(c.name), c.path) << ToUtf8(c.name);
  }
}

TEST(Win32Discovery, OpeningRefusesBadNamesAndReportsMissingPorts) {
  Win32PortBackend backend(std::make_unique<CannedRows>(std::vector<ComPortDeviceRow>{}));
  int osError = -1;
  EXPECT_EQ(backend.OpenPort(u"", osError), nullptr);
  EXPECT_EQ(osError, 0);
  osError = -1;
  EXPECT_EQ(backend.OpenPort(u"..\\COM1", osError), nullptr);
  EXPECT_EQ(osError, 0);
  // A port that does not exist fails in CreateFileW with its error code.
  EXPECT_EQ(backend.OpenPort(u"COM219", osError), nullptr);
  EXPECT_NE(osError, 0);
}

// Windows' own serial driver refuses a second open of a port whatever the
// share mode; Wine's mapping of a COM port to a device node does not, so the
// share mode that keeps other programs out is proved on a disk file, where
// Wine enforces it: an open that asks for no sharing fails while another
// handle has the file open.
TEST(Win32PortOpen, AsksForExclusiveUse) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("veltaro-port-" + std::to_string(GetCurrentProcessId()) + ".bin");
  std::ofstream(file) << "x";
  const std::u16string path(file.native().begin(), file.native().end());
  {
    const UniqueHandle holder(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    int osError = 0;
    EXPECT_EQ(OpenWin32Port(path, osError), nullptr);
    EXPECT_EQ(osError, ERROR_SHARING_VIOLATION);
  }
  // Free again, the file opens but is no serial port: the line settings
  // fail and the handle is closed (the file can be removed afterwards).
  int osError = 0;
  EXPECT_EQ(OpenWin32Port(path, osError), nullptr);
  EXPECT_NE(osError, 0);
  EXPECT_NE(osError, ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(std::filesystem::remove(file));
}

}  // namespace
}  // namespace veltaro
