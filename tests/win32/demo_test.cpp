// The Windows demo: its hardware window over the demo's simulated adapter,
// created for real (its texts, the plug box and the device radios reaching
// the hardware), and VeltaroPCLinkDemo.exe started as a user starts it: the
// PC link window and the hardware window come up, the window identifies the
// simulated ESC, follows a device change and an unplugged adapter, and the
// program ends when its window is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "sim/demo_hardware.h"
#include "tests/support/bin_dir.h"
#include "ui/control_ids.h"
#include "update/device_profile.h"
#include "win32/demo_control.h"

namespace veltaro {
namespace {

std::wstring WideString(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring Text(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---- The hardware window in this process ----------------------------------------------

class DemoControlWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(control.Create(0, 0)); }
  HWND Item(int id) const { return GetDlgItem(control.hwnd(), id); }

  sim::DemoHardware hardware;
  DemoControl control{hardware};
};

// Every device of the demo's table has its radio, with its text; the one
// behind the adapter is checked, and so is the plug box.
TEST_F(DemoControlWindow, ShowsTheDemoHardwareAsItIs) {
  EXPECT_EQ(Text(control.hwnd()), WideString(sim::kDemoTitle));
  EXPECT_EQ(Text(Item(DemoControl::kPlugId)), WideString(sim::kDemoPlugged));
  EXPECT_TRUE(Checked(Item(DemoControl::kPlugId)));
  for (std::size_t i = 0; i < sim::kDemoDeviceCount; ++i) {
    HWND radio = Item(DemoControl::kFirstDeviceId + static_cast<int>(i));
    ASSERT_NE(radio, nullptr) << i;
    EXPECT_EQ(Text(radio), WideString(sim::kDemoDevices[i].text));
    EXPECT_EQ(Checked(radio), i == sim::kDemoFirstDevice) << i;
  }
}

// A click on the plug box plugs the adapter out and in again; a click on a
// device's radio puts that device behind the adapter, new, and unchecks
// the others.
TEST_F(DemoControlWindow, ClicksReachTheHardware) {
  SendMessageW(Item(DemoControl::kPlugId), BM_CLICK, 0, 0);
  EXPECT_FALSE(hardware.plugged());
  SendMessageW(Item(DemoControl::kPlugId), BM_CLICK, 0, 0);
  EXPECT_TRUE(hardware.plugged());

  const int box = DemoControl::kFirstDeviceId + 2;
  SendMessageW(Item(box), BM_CLICK, 0, 0);
  EXPECT_EQ(hardware.chosen(), 2u);
  EXPECT_NE(hardware.adapter().deviceAs<sim::BoxModel>(), nullptr);
  EXPECT_FALSE(Checked(Item(DemoControl::kFirstDeviceId + 1)));

  SendMessageW(Item(DemoControl::kFirstDeviceId), BM_CLICK, 0, 0);
  EXPECT_EQ(hardware.chosen(), 0u);
  EXPECT_EQ(hardware.adapter().device(), nullptr);
  EXPECT_TRUE(Checked(Item(DemoControl::kFirstDeviceId)));
}

// ---- VeltaroPCLinkDemo.exe -------------------------------------------------------------

// The top-level window of process `pid` with the title `title`.
HWND WindowOf(DWORD pid, const std::wstring& title) {
  struct Search {
    DWORD pid;
    const std::wstring* title;
    HWND found = nullptr;
  } search{pid, &title};
  EnumWindows(
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && IsWindowVisible(window) && Text(window) == *s->title) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class DemoProgram : public ::testing::Test {
 protected:
  // The program as a Start-menu shortcut starts it: its path, in its own
  // folder. VELTARO_DEMO_PROGRAM names an installed one; else the build's.
  void SetUp() override {
    std::wstring program(_wgetenv(L"VELTARO_DEMO_PROGRAM") ? _wgetenv(L"VELTARO_DEMO_PROGRAM") : L"");
    if (program.empty()) {
      const std::u16string bin = test::BinDir();
      program = std::wstring(bin.begin(), bin.end()) + L"VeltaroPCLinkDemo.exe";
    }
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &process))
        << "cannot start " << std::string(program.begin(), program.end());
  }
  void TearDown() override {
    if (process.hProcess == nullptr) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }

  // Waits, while the program runs, until `done` holds; false when the
  // limit came first or the program ended.
  bool Until(const std::function<bool()>& done, DWORD limitMs = 20000) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!done()) {
      if (GetTickCount64() >= deadline) return false;
      if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) return done();
    }
    return true;
  }
  bool StatusReads(std::u16string_view text) {
    return Until([&] { return Text(GetDlgItem(main, kStatusLine)) == WideString(text); });
  }

  PROCESS_INFORMATION process{};
  HWND main = nullptr;
  HWND hardware = nullptr;
};

TEST_F(DemoProgram, TheWindowFollowsTheSimulatedHardware) {
  ASSERT_TRUE(Until([&] {
    main = WindowOf(process.dwProcessId, L"Veltaro Racing PC Link");
    hardware = WindowOf(process.dwProcessId, WideString(sim::kDemoTitle));
    return main != nullptr && hardware != nullptr;
  })) << "the demo's two windows did not come up";
  EXPECT_TRUE(StatusReads(u"Please Select a Device"));

  // ESC chosen: the sample ESC behind the adapter is identified.
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(kEscRadio, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(main, kEscRadio)));
  EXPECT_TRUE(StatusReads(kEscProfile.texts.selectPrompt));
  EXPECT_EQ(Text(GetDlgItem(main, kModelLabel)), L"Tempest 60A");

  // The Program Box put behind the adapter instead, and chosen.
  SendMessageW(GetDlgItem(hardware, DemoControl::kFirstDeviceId + 2), BM_CLICK, 0, 0);
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(kBoxRadio, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(main, kBoxRadio)));
  EXPECT_TRUE(StatusReads(kBoxProfile.texts.selectPrompt));
  EXPECT_EQ(Text(GetDlgItem(main, kModelLabel)), L"Program Box");

  // Unplugged: the window waits for the adapter again.
  SendMessageW(GetDlgItem(hardware, DemoControl::kPlugId), BM_CLICK, 0, 0);
  EXPECT_TRUE(StatusReads(kBoxProfile.texts.connectPrompt));
  EXPECT_EQ(Text(GetDlgItem(main, kModelLabel)), L"None Selected");

  // Closing the window ends the program.
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace veltaro
