/*
 * Builds the controls once from the hardware's current state; from then on each toggle goes
 * straight to the hardware, which must outlive this window, and nothing is read back.
 */
#include "app/demo_control.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "sim/demo_hardware.h"

namespace veltaro {
namespace {

QString Text(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

DemoControl::DemoControl(sim::DemoHardware& hardware, QWidget* parent)
    : QWidget(parent, Qt::Window), hardware_(hardware) {
  setWindowTitle(Text(sim::kDemoTitle));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(sim::kDemoIntro)));

  plug_ = new QCheckBox(Text(sim::kDemoPlugged));
  plug_->setChecked(hardware_.plugged());
  layout->addWidget(plug_);

  auto* devices = new QGroupBox(Text(sim::kDemoDeviceGroup));
  auto* deviceLayout = new QVBoxLayout(devices);
  for (std::size_t i = 0; i < sim::kDemoDeviceCount; ++i) {
    auto* button = new QRadioButton(Text(sim::kDemoDevices[i].text));
    // Set before the connect below, so showing the current device does not choose it again.
    button->setChecked(i == hardware_.chosen());
    deviceLayout->addWidget(button);
    devices_.push_back(button);
    // Switching devices toggles two buttons, one off and one on; the check lets only the latter
    // through, so going from 0 to 2 calls just Choose(2).
    connect(button, &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) hardware_.Choose(i);
    });
  }
  layout->addWidget(devices);
  layout->addWidget(new QLabel(Text(sim::kDemoNote)));

  connect(plug_, &QCheckBox::toggled, this, [this](bool plugged) { hardware_.Plug(plugged); });
}

}  // namespace veltaro
