// The controller core of the main window: all run-time state, link
// supervision on poll timer 1, the device-kind switch, the status display,
// the SELECT and UPDATE commands and the upload worker. No Qt: the window is
// a thin shell that forwards its ticks and clicks here and implements
// DialogView.
//
// One user of the link at a time. While an upload runs (`idle` is 0) the
// worker alone uses `link`, `rxBuffer` and the upload's state:
//  - a tick does nothing (the worker also stops timer 1 before it touches
//    the link, and restarts it when done);
//  - a device-kind switch is kept and carried out when the worker has ended,
//    so the operator's choice is not lost;
//  - UPDATE is refused, and shutdown waits for the worker.
// `idle` goes to 0 on the window's thread before the worker starts, so no
// tick can be half-way through when the worker begins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/dialog_view.h"
#include "catalogue/product_catalog.h"
#include "link/link_state.h"
#include "link/serial_link.h"
#include "controller/window_upload.h"

namespace veltaro {

inline constexpr char16_t kWindowTitle[] = u"Veltaro Racing PC Link";
inline constexpr char16_t kPleaseSelectDevice[] = u"Please Select a Device";

class LinkController {
 public:
  LinkController(PortBackend& ports, DialogView& view);
  // Shutdown: waits for the upload worker, then closes the link.
  ~LinkController();
  LinkController(const LinkController&) = delete;
  LinkController& operator=(const LinkController&) = delete;

  // ---- Start ----
  // Opens exeDir + "ProductData.db" with the catalogue key.
  CatalogOpenResult OpenProductDatabase();
  // The display the layout leaves: selection reset, "Please Select a Device".
  void ShowStartDisplay();
  // Poll timer 1 every 300 ms.
  void StartPolling();

  // ---- Link supervision, on the window's thread ----
  void PollLink();
  bool IdentifyDevice();
  void OnEscRadio() { SwitchDeviceKind(kKindEsc); }
  void OnProgramBoxRadio() { SwitchDeviceKind(kKindBox); }

  // ---- Status display ----
  void RefreshStatusDisplay();
  void ResetSelectionDisplay();
  std::u16string ShowSelectedModel();
  void FillModelList(int kind);
  void FillFirmwareList(const std::u16string& model);

  // ---- Operator commands ----
  void OnSelectClicked();
  void OnUpdateClicked();
  // The window calls this on its thread after DialogView::WorkerFinished.
  void OnWorkerFinished();
  // Blocks until the upload worker has ended, then does what
  // OnWorkerFinished does, and returns how the upload ended. For callers
  // without an event loop (the command-line tool, tests); the window waits
  // for its WorkerFinished notice instead. Without a worker it returns the
  // last outcome at once.
  UploadOutcome WaitForUpload();
  bool uploadRunning() const { return idle.load() == 0; }
  // True once the last worker has been waited for (or none was started).
  bool workerJoined() const { return !worker_.joinable(); }
  // How the last upload ended; read once its worker has been waited for.
  const UploadOutcome& lastOutcome() const { return lastOutcome_; }
  // A device-kind switch waiting for the upload to end (0: none).
  int pendingKind() const { return pendingKind_.load(); }

  // Waits for the last worker and closes the link; the destructor does it
  // too. Only once no upload runs, or from a thread that may block.
  void Shutdown();

  // ---- Run-time state ----
  SerialLink link;
  std::array<std::uint8_t, 512> rxBuffer{};
  std::atomic<int> deviceKind{kKindNone};
  std::atomic<int> portOpen{0};
  std::atomic<int> linkStage{kStageClosed};
  std::atomic<int> refreshPending{0};
  std::atomic<int> idle{1};
  const std::u16string title = kWindowTitle;
  std::filesystem::path exeDir;  // set before the database opens
  std::u16string deviceModel;
  std::u16string firmwareModel;
  std::u16string firmwareName;
  std::u16string firmwareFile;
  // The version bytes of the last identification.
  VersionBytes hardwareVersion{};
  VersionBytes softwareVersion{};
  ProductCatalog db;
  // Set before UPDATE when wanted; null for the window.
  UploadWatcher* uploadWatcher = nullptr;
  // An image file to upload instead of the selected firmware entry (the
  // command-line tool's --file); the window leaves it empty.
  std::optional<std::filesystem::path> uploadImagePath;

 private:
  void SwitchDeviceKind(int kind);
  void ReportRefusedPorts();
  void Probe();
  void ShowStageModel(const std::u16string& model);
  void UpdateThreadProc();
  // A catalogue query failed part-way: the error box for an unreadable
  // catalogue, on the window's thread.
  void ReportCatalogueFailure();

  DialogView& view_;
  std::atomic<int> pendingKind_{kKindNone};
  std::optional<std::u16string> selectedFirmware_;  // taken when UPDATE is pressed
  // Adapter ports whose refused open the view has been told about; a port
  // leaves the list when it is no longer present.
  std::vector<std::u16string> reportedPorts_;
  UploadOutcome lastOutcome_;  // written by the worker, read after it was joined
  std::thread worker_;
};

}  // namespace veltaro
