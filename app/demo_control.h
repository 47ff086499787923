// The demo's second window: plugs the simulated adapter in and out and puts
// an ESC or a Program Box behind it, each running its sample firmware. It
// draws sim::DemoHardware's texts and devices and forwards the choices.
#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QRadioButton;

namespace veltaro {

namespace sim {
class DemoHardware;
}

class DemoControl : public QWidget {
  Q_OBJECT

 public:
  explicit DemoControl(sim::DemoHardware& hardware, QWidget* parent = nullptr);

  QCheckBox* plugBox() const { return plug_; }
  // One per device of sim::kDemoDevices, in its order ("None" first).
  QRadioButton* deviceButton(std::size_t index) const { return devices_.at(index); }

 private:
  sim::DemoHardware& hardware_;
  QCheckBox* plug_;
  std::vector<QRadioButton*> devices_;
};

}  // namespace veltaro
