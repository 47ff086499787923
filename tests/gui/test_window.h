// The main window as the GUI tests drive it: the real CVeltaroPCLinkDlg over
// a simulated adapter on the virtual clock, with its message boxes captured,
// the status line's texts recorded as the window shows them, and the
// window's timers delivered by the test alone.
#pragma once

#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_dialog.h"
#include "sim/sim_adapter.h"
#include "core/supervision_timing.h"
#include "ui/poll_timer.h"

class QLabel;
class QComboBox;

namespace veltaro::test {

// One message box as the window asked for it.
struct CapturedMessage {
  QString text;
  QString caption;
  MessageIcon icon;
};

// The window's own message boxes, each run in its nested event loop as the
// operator sees it: every QMessageBox that appears is noted and closed with
// OK from inside its loop, so whatever that loop runs meanwhile (queued
// calls, timers) runs as it would for the operator. Watches the whole
// application while it lives; the window uses real boxes after
// SetMessagePresenter({}).
class RealBoxes : public QObject {
 public:
  struct Box {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
  };

  RealBoxes();
  ~RealBoxes() override;

  std::vector<Box> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Records the text a label shows each time it is shown again: a text change
// done as hide, set, show leaves exactly one entry.
class ShownTexts : public QObject {
 public:
  explicit ShownTexts(QLabel* label);
  QStringList texts;
  // Runs after each recorded text, on the window's thread.
  std::function<void(const QString&)> onShown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
};

// Everything one test needs: the simulated adapter (plugged in, no device),
// the window started over the shipped catalogue and shown, its boxes and
// status texts captured.
class Harness {
 public:
  // The window over the program's folder, or over `exeDir`.
  Harness();
  explicit Harness(const std::filesystem::path& exeDir);
  // With the window menu's feed item over `feed`.
  Harness(const std::filesystem::path& exeDir, std::shared_ptr<FeedClient> feed);
  ~Harness();

  // Runs the start sequence and shows the window. False (with the reason in
  // `why`) when it did not come up.
  bool Start(QString& why);

  // Mutes the window's timers: they keep running or stopped as the window
  // says, but their expiries no longer reach the window, so only the test
  // ticks (Tick()) and ends the pause after an upload (UploadEnded()).
  // False when the window has no poll timer 1.
  bool MuteTimers();

  // One tick of poll timer 1, as the timer would deliver it.
  void Tick() { window->OnTimer(kPollTimerId); }
  // Puts the sample ESC on the line, clicks ESC and ticks until the window
  // shows it identified.
  void IdentifySampleEsc();
  // Clicks a control of the window with the left mouse button.
  void Click(int controlId);
  // Picks an entry of a selector by its text, as the operator would;
  // false when there is no such entry.
  bool Pick(int comboId, const QString& text);

  // Whether the last upload has ended: its job's thread has ended and the
  // presenter is done with it. A pause after a completed upload is ended
  // at once, as the 2000 ms would on the virtual clock.
  bool UploadEnded();

  QLabel* Label(int controlId) const;
  QComboBox* Combo(int controlId) const;
  QString LabelText(int controlId) const;
  QStringList ComboEntries(int comboId) const;
  QString SelectedEntry(int comboId) const;  // empty: none
  // The bitmap id (154, 155 or 149) that a lamp shows, 0 for anything else.
  int LampPicture(int controlId) const;

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  std::unique_ptr<CVeltaroPCLinkDlg> window;
  std::vector<CapturedMessage> messages;
  // Runs while a box is open, on the window's thread, the worker waiting on
  // the box: what the operator does before pressing OK.
  std::function<void(const CapturedMessage&)> whileBoxOpen;
  std::unique_ptr<ShownTexts> statusTexts;
};

// Where the program's catalogue and Firmware folder are, with a trailing '/'.
QString ProgramDirectory();

// Whether two pictures have the same size and pixels, whatever their formats.
bool SamePicture(const QImage& a, const QImage& b);

}  // namespace veltaro::test
