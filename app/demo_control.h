// The demo's second window: plugs the simulated adapter in and out and puts
// an ESC or a Program Box behind it, each running its sample firmware.
#pragma once

#include <QWidget>

class QCheckBox;
class QRadioButton;

namespace veltaro {

namespace sim {
class SimulatedAdapter;
}

class DemoControl : public QWidget {
  Q_OBJECT

 public:
  explicit DemoControl(sim::SimulatedAdapter& adapter, QWidget* parent = nullptr);

  QCheckBox* plugBox() const { return plug_; }
  QRadioButton* noDeviceButton() const { return none_; }
  QRadioButton* escButton() const { return esc_; }
  QRadioButton* boxButton() const { return box_; }

 private:
  void AttachChosenDevice();

  sim::SimulatedAdapter& adapter_;
  QCheckBox* plug_;
  QRadioButton* none_;
  QRadioButton* esc_;
  QRadioButton* box_;
};

}  // namespace veltaro
