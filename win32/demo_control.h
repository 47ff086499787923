// The demo's second window on Win32: plugs the simulated adapter in and out
// and puts an ESC or a Program Box behind it, each running its sample
// firmware. It draws sim::DemoHardware's texts and devices with the
// system's own controls and forwards the operator's choices to it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace veltaro {

namespace sim {
class DemoHardware;
}

class DemoControl {
 public:
  // The controls' ids: the plug check box, then one radio button per device
  // of sim::kDemoDevices, in its order.
  static constexpr int kPlugId = 100;
  static constexpr int kFirstDeviceId = 200;

  explicit DemoControl(sim::DemoHardware& hardware);
  // Destroys the window if it is still there.
  ~DemoControl();
  DemoControl(const DemoControl&) = delete;
  DemoControl& operator=(const DemoControl&) = delete;

  // Creates the window, shown, its top left corner at (x, y) on the screen;
  // false when it could not be made.
  bool Create(int x, int y);
  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND AddControl(const wchar_t* className, const char16_t* text, DWORD style, int id, RECT place);
  void OnClicked(int id);

  sim::DemoHardware& hardware_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace veltaro
