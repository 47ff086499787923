// The two firmware uploads and the steps they share. They run on the upload
// worker and reach the outside only through UploadHost: the status line, a
// message box that returns when the operator has closed it, the poll timer,
// the pause after a completed upload, the bytes sent so far and a request to
// stop. Each upload returns how it ended.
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
  // `sent` of `total` image bytes have been acknowledged; called after each
  // packet. The window follows the status line instead.
  virtual void Progress(std::uint32_t sent, std::uint32_t total) {
    static_cast<void>(sent);
    static_cast<void>(total);
  }
  // Asked between packets: true ends the upload there (the command-line
  // tool on Ctrl-C). The window never stops an upload.
  virtual bool StopRequested() { return false; }
};

enum class UploadResult {
  kCompleted,  // every packet acknowledged
  kRefused,    // a check failed before the link was touched
  kFailed,     // the opening sequence or a packet failed; the device may hold part of an image
  kStopped,    // StopRequested between packets; the device waits for a new upload
};

// How an upload ended: its result and the text the operator was shown (the
// completion text, or the message box's text; empty when stopped).
struct UploadOutcome {
  UploadResult result = UploadResult::kRefused;
  std::u16string message;
  std::uint32_t bytesSent = 0;   // acknowledged image bytes
  std::uint32_t bytesTotal = 0;  // the image's bytes; 0 when refused before it was read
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
  // An image file named directly (the command-line tool's --file), read
  // instead of the selected entry's file in the Firmware folder.
  std::optional<std::filesystem::path> imagePath = std::nullopt;
};

UploadOutcome UploadEscFirmware(UploadContext& context, UploadHost& host);
UploadOutcome UploadBoxFirmware(UploadContext& context, UploadHost& host);

}  // namespace veltaro
