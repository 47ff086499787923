// The main window as the controller sees it: controls addressed by their
// numeric ids, and the few services that the upload worker also needs. The
// window implements it; tests fake it.
#pragma once

#include <string>

#include "ui/control_ids.h"
#include "ui/message_icon.h"

namespace veltaro {

class DialogView {
 public:
  virtual ~DialogView() = default;

  // ---- On the window's thread only. ----
  // A lamp shows one picture (a bitmap id) at a time.
  virtual void SetLampImage(int controlId, int bitmapId) = 0;
  // A label's text changes as hide, set, show.
  virtual void SetLabelText(int controlId, const std::u16string& text) = 0;
  // A selector's window text (not shown by a drop-down list).
  virtual void SetWindowText(int controlId, const std::u16string& text) = 0;
  virtual void ClearCombo(int controlId) = 0;
  virtual void AppendComboEntry(int controlId, const std::u16string& text) = 0;
  virtual void SelectComboEntry(int controlId, int index) = 0;  // kNoSelection: none
  virtual int ComboSelection(int controlId) const = 0;
  virtual int ComboCount(int controlId) const = 0;
  virtual std::u16string ComboEntry(int controlId, int index) const = 0;

  // The adapter's port `portName` could not be opened for the OS error
  // `osError`. Told once per adapter, not on every tick that tries again; the
  // window's fixed texts have no place for it, so a front end may say it
  // elsewhere (the Qt window writes a line to standard error).
  virtual void PortOpenRefused(const std::u16string& portName, int osError) {
    (void)portName;
    (void)osError;
  }

  // ---- From any thread; the window's thread carries them out. ----
  // The status line (hide, set, show); the last text set is the one shown.
  virtual void SetStatusText(const std::u16string& text) = 0;
  // A message box owned by the main window; returns once it was closed.
  virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                           MessageIcon icon) = 0;
  // Poll timer 1.
  virtual void StartPollTimer(int periodMs) = 0;
  virtual void StopPollTimer() = 0;
  // The upload worker has ended; the window then calls
  // LinkController::OnWorkerFinished on its own thread.
  virtual void WorkerFinished() = 0;

  // ---- On the worker's thread. ----
  virtual void Pause(int milliseconds) = 0;
  virtual std::u16string ApplicationName() const = 0;
};

}  // namespace veltaro
