// The two firmware uploads and the steps they share. They run on the upload
// worker and reach the outside only through UploadHost: the status line, a
// message box that returns when the operator has closed it, the poll timer,
// and the pause after a completed upload.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "link/serial_link.h"

namespace veltaro {

enum class MessageIcon { kNone, kError };

class UploadHost {
 public:
  virtual ~UploadHost() = default;
  // Writes the status line (hide, set, show on the window's thread).
  virtual void SetStatusText(const std::u16string& text) = 0;
  // Shows a message box with an OK button; returns once it was closed.
  virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                           MessageIcon icon) = 0;
  // Stops and restarts poll timer 1 of the main window.
  virtual void StopPoll() = 0;
  virtual void StartPoll(int periodMs) = 0;
  // Waits on the worker's thread (the virtual clock in tests).
  virtual void Pause(int milliseconds) = 0;
  // The executable's file name without extension.
  virtual std::u16string ApplicationName() = 0;
};

// What an upload works on, borrowed from the controller for its run. While
// an upload runs nothing else uses the link or the receive buffer.
struct UploadContext {
  SerialLink& link;
  std::span<std::uint8_t> rxBuffer;  // the controller's 512-byte buffer
  int deviceKind;                    // 1 ESC, 2 Program Box
  int linkStage;                     // uploads need 2
  std::atomic<int>& refreshPending;
  std::u16string title;   // caption of the message boxes
  std::filesystem::path exeDir;  // the executable's folder, byte for byte
  // The firmware selector's selected entry, if any (a FileName).
  std::optional<std::u16string> selectedFirmware;
};

void UploadEscFirmware(UploadContext& context, UploadHost& host);
void UploadBoxFirmware(UploadContext& context, UploadHost& host);

}  // namespace veltaro
