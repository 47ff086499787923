// The window's side of an upload, on the upload worker: the checks that
// refuse with an error box while polling goes on, then the poll timer
// stopped before the link is touched, the engine's upload with its
// progress in the status line, and the ending the operator sees (a plain
// box, or the completion text and a pause) before polling resumes with a
// request to identify the device again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "link/serial_link.h"
#include "ui/dialog_view.h"
#include "update/device_profile.h"

namespace veltaro {

enum class UploadResult {
  kCompleted,  // every packet acknowledged
  kRefused,    // a check failed before the link was touched
  kFailed,     // the opening sequence or a packet failed; the device may hold part of an image
  kStopped,    // stopped between packets; the device waits for a new upload
};

// How an upload ended: its result and the text the operator was shown (the
// completion text, or the message box's text; empty when stopped).
struct UploadOutcome {
  UploadResult result = UploadResult::kRefused;
  std::u16string message;
  std::uint32_t bytesSent = 0;   // acknowledged image bytes
  std::uint32_t bytesTotal = 0;  // the image's bytes; 0 when refused before it was read
};

// What a front end that shows more than the status line hears of an upload
// (the command-line tool: a progress bar, Ctrl-C). Called on the worker.
class UploadWatcher {
 public:
  virtual ~UploadWatcher() = default;
  virtual void Progress(std::uint32_t sent, std::uint32_t total) = 0;
  // Asked before the first packet and after each one: true ends the upload
  // before the next packet.
  virtual bool StopRequested() = 0;
};

// What one upload from the window works on, taken from the controller when
// UPDATE was pressed. While it runs nothing else uses the link.
struct WindowUpload {
  SerialLink& link;
  int deviceKind;
  int linkStage;
  std::atomic<int>& refreshPending;
  std::u16string title;          // caption of the message boxes
  std::filesystem::path exeDir;  // the executable's folder
  // The firmware selector's selected entry, if any (a FileName).
  std::optional<std::u16string> selectedFirmware;
  // An image file named directly (the command-line tool's --file), read
  // instead of the selected entry's file in the Firmware folder.
  std::optional<std::filesystem::path> imagePath;
  UploadWatcher* watcher = nullptr;
};

// Runs the upload of `profile`'s device kind and shows what the operator
// sees through `view`; returns once any box it showed was closed.
UploadOutcome RunWindowUpload(const DeviceProfile& profile, const WindowUpload& upload,
                              DialogView& view);

}  // namespace veltaro
