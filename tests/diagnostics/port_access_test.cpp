// Advice for a port that cannot be had, over a process tree made for the
// test: who holds the port, which grabbing services run, what to do about
// missing permission.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/text.h"
#include "diagnostics/port_access.h"

namespace veltaro {
namespace {
namespace fs = std::filesystem;

class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veltaro-proc-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }

  // A process `pid` named `program` with file descriptors open on `targets`.
  void Process(int pid, const std::string& program, std::initializer_list<const char*> targets) {
    const fs::path dir = root / std::to_string(pid);
    fs::create_directories(dir / "fd");
    std::ofstream(dir / "comm") << program << "\n";
    int fd = 0;
    for (const char* target : targets) fs::create_symlink(target, dir / "fd" / std::to_string(fd++));
  }

  fs::path root;
};

TEST_F(FakeProc, HoldersOfThePortByTheirDeviceNode) {
  Process(101, "minicom", {"/dev/pts/4", "/dev/ttyUSB0"});
  Process(202, "bash", {"/dev/pts/4"});
  Process(303, "screen", {"/dev/ttyUSB0"});
  fs::create_directories(root / "self-not-a-pid");

  const auto holders = PortHolders(u"ttyUSB0", root);
  ASSERT_EQ(holders.size(), 2u);
  std::vector<std::string> programs{holders[0].program, holders[1].program};
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"minicom", "screen"}));
  EXPECT_TRUE(PortHolders(u"ttyUSB1", root).empty());
  EXPECT_EQ(PortHolders(u"/dev/pts/4", root).size(), 2u);  // an absolute path stays as it is

  const std::string busy = PortAccessAdvice(u"ttyUSB0", EBUSY, root);
  EXPECT_NE(busy.find("The port is held by "), std::string::npos) << busy;
  EXPECT_NE(busy.find("minicom (pid 101)"), std::string::npos) << busy;
  EXPECT_NE(busy.find("screen (pid 303)"), std::string::npos) << busy;
}

TEST_F(FakeProc, AdviceForEachKindOfFailure) {
  struct Row {
    int error;
    const char* fragment;  // null: no advice
  };
  const Row rows[] = {
      {EACCES, "Add yourself to the dialout group"},
      {EPERM, "/usr/lib/udev/rules.d/60-veltaro-pclink.rules"},
      {EBUSY, "Another program holds the port. Close that program"},
      {ENOENT, "Check that the USB adapter is plugged in"},
      {EIO, nullptr},
  };
  for (const Row& row : rows) {
    const std::string advice = PortAccessAdvice(u"ttyUSB0", row.error, root);
    if (row.fragment) {
      EXPECT_NE(advice.find(row.fragment), std::string::npos) << advice;
    } else {
      EXPECT_TRUE(advice.empty()) << advice;
    }
  }
  EXPECT_NE(PortAccessAdvice(u"ttyUSB0", EACCES, root).find("/dev/ttyUSB0"), std::string::npos);
}

TEST_F(FakeProc, ServicesThatGrabAdaptersAreNamedOnlyWhenRunning) {
  Process(10, "systemd", {});
  EXPECT_TRUE(PortGrabberNotes(root).empty());
  EXPECT_EQ(PortAccessAdvice(u"ttyUSB0", EACCES, root).find("brltty"), std::string::npos);

  Process(11, "brltty", {});
  Process(12, "ModemManager", {});
  const auto notes = PortGrabberNotes(root);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("brltty"), std::string::npos);
  EXPECT_NE(notes[1].find("ModemManager"), std::string::npos);
  EXPECT_NE(PortAccessAdvice(u"ttyUSB0", EACCES, root).find("brltty is running"),
            std::string::npos);
  // A port that is gone needs no word on services.
  EXPECT_EQ(PortAccessAdvice(u"ttyUSB0", ENOENT, root).find("brltty"), std::string::npos);
}

// An adapter without a port: no driver took it. When brltty runs, it is the
// one that did (ModemManager holds ports, not devices); otherwise the
// driver is to be loaded.
TEST_F(FakeProc, AdaptersWithoutAPortNameTheDriverOrTheServiceThatTookThem) {
  const std::vector<UsbId> adapter{UsbId{0x10C4, 0xEA60, u"0001"}};
  EXPECT_TRUE(PortlessAdapterAdvice({}, root).empty());

  Process(12, "ModemManager", {});
  std::string advice = PortlessAdapterAdvice(adapter, root);
  EXPECT_NE(advice.find("no serial port came with it"), std::string::npos) << advice;
  EXPECT_NE(advice.find("sudo modprobe cp210x"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("ModemManager"), std::string::npos) << advice;

  Process(11, "brltty", {});
  advice = PortlessAdapterAdvice(adapter, root);
  EXPECT_NE(advice.find("brltty is running"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("modprobe"), std::string::npos) << advice;
}

// The status of a listed port, as the port listing shows it: a node that
// another process holds, one that is free, one the user cannot reach.
TEST_F(FakeProc, StatusOfAListedPort) {
  const fs::path node = root / "ttyUSB7";
  std::ofstream(node).put('\n');
  const PortInfo port{ToUtf16(node.string()), u"n", u"d", UsbId{0x10C4, 0xEA60, {}}};

  PortStatus status = CheckPortStatus(port, root);
  EXPECT_EQ(status.state, PortState::kFree);
  EXPECT_TRUE(status.advice.empty()) << status.advice;

  Process(404, "minicom", {node.c_str()});
  status = CheckPortStatus(port, root);
  EXPECT_EQ(status.state, PortState::kInUse);
  EXPECT_NE(status.advice.find("The port is held by minicom (pid 404)"), std::string::npos)
      << status.advice;

  const PortInfo gone{ToUtf16((root / "ttyUSB8").string()), u"n", u"d", std::nullopt};
  status = CheckPortStatus(gone, root);
  EXPECT_EQ(status.state, PortState::kNoAccess);
  EXPECT_NE(status.advice.find("Check that the USB adapter is plugged in"), std::string::npos)
      << status.advice;
}

TEST(OpenErrors, FinalOnesAndTheOnesThatSayNoSerialDevice) {
  const struct {
    int error;
    bool final;
    bool notSerial;
  } rows[] = {
      {ENOENT, true, false}, {ENOTTY, true, true},   {EACCES, true, false},
      {EPERM, true, false},  {EISDIR, true, true},   {ENXIO, true, false},
      {ENODEV, true, false}, {EBUSY, false, false},  {EWOULDBLOCK, false, false},
      {EIO, false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(OpenErrorIsFinal(row.error), row.final) << row.error;
    EXPECT_EQ(NotASerialDeviceText(row.error),
              row.notSerial ? "is not a serial device" : std::string())
        << row.error;
  }
}

}  // namespace
}  // namespace veltaro
