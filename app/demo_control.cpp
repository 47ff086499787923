#include "app/demo_control.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"

namespace veltaro {

DemoControl::DemoControl(sim::SimulatedAdapter& adapter, QWidget* parent)
    : QWidget(parent, Qt::Window), adapter_(adapter) {
  setWindowTitle("Simulated hardware");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("The demo's CP210x adapter and the device behind it."));

  plug_ = new QCheckBox("USB adapter plugged in");
  plug_->setChecked(adapter_.plugged());
  layout->addWidget(plug_);

  auto* devices = new QGroupBox("Device on the line");
  auto* deviceLayout = new QVBoxLayout(devices);
  none_ = new QRadioButton("None");
  esc_ = new QRadioButton("ESC behind the Program Box (Tempest 60A, V1.0)");
  box_ = new QRadioButton("Program Box alone (Program Box, V2.3)");
  for (QRadioButton* button : {none_, esc_, box_}) deviceLayout->addWidget(button);
  layout->addWidget(devices);
  layout->addWidget(new QLabel("A device attached anew runs its original firmware."));

  connect(plug_, &QCheckBox::toggled, this, [this](bool plugged) {
    plugged ? adapter_.Plug() : adapter_.Unplug();
  });
  for (QRadioButton* button : {none_, esc_, box_}) {
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) AttachChosenDevice();
    });
  }
  esc_->setChecked(true);
}

void DemoControl::AttachChosenDevice() {
  if (esc_->isChecked()) {
    adapter_.Attach(sim::MakeSampleEsc());
  } else if (box_->isChecked()) {
    adapter_.Attach(sim::MakeSampleBox());
  } else {
    adapter_.Attach(nullptr);
  }
}

}  // namespace veltaro
