// veltaro-link: the PC link on the command line. Finds the adapter,
// identifies the ESC or Program Box behind it, names model and firmware from
// the product catalogue, lists what the catalogue offers, and writes a
// firmware image, with the same rules and texts as the window.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/executable_dir.h"
#include "controller/link_controller.h"
#include "cli/console_view.h"
#include "link/device_commands.h"
#include "link/os_error.h"
#include "link/system_ports.h"
#include "link/text.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"

namespace veltaro::cli {
namespace {

constexpr int kIdentifyTicks = 10;  // three seconds of polling

int Usage() {
  std::fputs(
      "usage: veltaro-link [--port DEVICE | --sim] COMMAND\n"
      "\n"
      "commands:\n"
      "  ports                         list the serial ports; the adapter is marked\n"
      "  identify esc|box              identify the device and name model and firmware\n"
      "  models esc|box                list the catalogue's models of a device kind\n"
      "  firmware MODEL                list the firmware images of a model\n"
      "  update esc|box FILE [--model MODEL]\n"
      "                                write firmware image FILE (a name from the\n"
      "                                firmware list) into the device; --model picks\n"
      "                                the list of another model first\n"
      "\n"
      "options:\n"
      "  --port DEVICE  talk through this serial device (/dev/ttyUSB0, /dev/pts/3;\n"
      "                 COM5 or \\\\.\\COM5 on Windows)\n"
      "                 instead of searching for the CP210x adapter\n"
      "  --sim          talk to the built-in simulated adapter and device\n"
      "\n"
      "The catalogue ProductData.db and the Firmware folder are read from the\n"
      "program's own directory.\n",
      stderr);
  return 2;
}

// A port given on the command line, presented as the adapter's port.
class FixedPortBackend final : public PortBackend {
 public:
  explicit FixedPortBackend(std::string path) : path_(std::move(path)) {}
  void ListPorts(PortList& ports) override {
    ports.push_back({u"cli#vid_10c4&pid_ea60#" + ToUtf16(path_),
                     u"Serial port (COM:" + ToUtf16(path_) + u")"});
  }
  std::unique_ptr<PortHandle> OpenPort(const std::u16string&, int& osError) override {
    return OpenNamedPort(ToUtf16(path_), osError);
  }

 private:
  std::string path_;
};

int ParseKind(const std::string& text) {
  if (text == "esc") return kKindEsc;
  if (text == "box") return kKindBox;
  return kKindNone;
}

void Print(const char* label, const std::u16string& text) {
  std::printf("%-10s%s\n", label, ToUtf8(text).c_str());
}

class Tool {
 public:
  explicit Tool(PortBackend& backend) : controller_(backend, view_) {}

  bool OpenCatalogue() {
    controller_.exeDir = ExecutableDirectory();
    switch (controller_.OpenProductDatabase()) {
      case CatalogOpenResult::kOk:
        return true;
      case CatalogOpenResult::kMissing:
        view_.ShowMessage(kDatabaseLostText, kDatabaseErrorCaption, MessageIcon::kError);
        return false;
      case CatalogOpenResult::kOpenFailed:
        view_.ShowMessage(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
        return false;
    }
    return false;
  }

  int Ports() {
    PortList ports;
    controller_.link.EnumeratePorts(ports);
    if (ports.empty()) std::printf("No USB serial ports.\n");
    for (const SSerInfo& port : ports) {
      std::printf("%s %s\n    %s\n", MatchesAdapter(port.devicePath) ? "*" : " ",
                  ToUtf8(port.friendlyName).c_str(), ToUtf8(port.devicePath).c_str());
    }
    return 0;
  }

  int Models(int kind) { return PrintList(controller_.db.FillModelList(kind)); }

  int Firmware(const std::u16string& model) { return PrintList(controller_.db.FillFirmwareList(model)); }

  // One entry a line; a list the catalogue could not read whole is not
  // printed in part.
  int PrintList(const QueryResult<std::vector<std::u16string>>& entries) {
    if (!entries) {
      view_.ShowMessage(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
      return 1;
    }
    for (const std::u16string& entry : *entries) std::printf("%s\n", ToUtf8(entry).c_str());
    return 0;
  }

  // Chooses the kind and polls until the device is identified.
  bool Identify(int kind) {
    kind == kKindEsc ? controller_.OnEscRadio() : controller_.OnProgramBoxRadio();
    for (int tick = 0; tick < kIdentifyTicks; ++tick) {
      controller_.PollLink();
      if (controller_.linkStage.load() == kStageIdentified) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(cmd::kPollPeriodMs));
    }
    view_.FinishStatusLine();
    if (controller_.linkStage.load() == kStageIdentified) return true;
    if (controller_.portOpen.load() == 0) {
      std::fprintf(stderr, "No CP210x USB adapter (10c4:ea60) could be opened.\n");
      if (const int error = controller_.link.lastOpenError(); error != 0) {
        std::fprintf(stderr, "%s. %s\n", OsErrorText(error).c_str(),
                     PortOpenAdvice(error).c_str());
      }
    } else {
      std::fprintf(stderr, "The %s does not answer. Check its connection.\n",
                   kind == kKindEsc ? "ESC behind the Program Box" : "Program Box");
    }
    return false;
  }

  void PrintIdentity() {
    Print("Model:", controller_.deviceModel.empty() ? controller_.firmwareModel
                                                    : controller_.deviceModel);
    Print("Firmware:", controller_.firmwareName);
    if (!controller_.firmwareFile.empty()) Print("File:", controller_.firmwareFile);
  }

  int Update(int kind, const std::u16string& file, const std::u16string& model) {
    if (!Identify(kind)) return 1;
    PrintIdentity();
    if (!model.empty()) {
      if (!view_.SelectEntry(kModelCombo, model)) {
        std::fprintf(stderr, "\"%s\" is not a model of this device kind.\n", ToUtf8(model).c_str());
        return 1;
      }
      controller_.OnSelectClicked();
    }
    if (!view_.SelectEntry(kFirmwareCombo, file)) {
      std::fprintf(stderr, "\"%s\" is not in the firmware list of %s.\n", ToUtf8(file).c_str(),
                   ToUtf8(view_.labels[kModelLabel]).c_str());
      return 1;
    }
    controller_.OnUpdateClicked();
    controller_.worker.join();
    controller_.OnWorkerFinished();
    view_.FinishStatusLine();
    if (view_.messagesShown.load() > 0) return 1;

    // The upload asked for a new identification; the next probes make it.
    for (int tick = 0; tick < kIdentifyTicks && controller_.refreshPending.load() == 1; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(cmd::kPollPeriodMs));
      controller_.PollLink();
    }
    view_.FinishStatusLine();
    PrintIdentity();
    return 0;
  }

  int RunIdentify(int kind) {
    if (!Identify(kind)) return 1;
    PrintIdentity();
    return 0;
  }

 private:
  ConsoleView view_;
  LinkController controller_;
};

int Main(int argc, char** argv) {
  std::string port;
  bool simulate = false;
  std::u16string model;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = argv[++i];
    } else if (arg == "--sim") {
      simulate = true;
    } else if (arg == "--model" && i + 1 < argc) {
      model = ToUtf16(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty() || (simulate && !port.empty())) return Usage();
  const std::string& command = words[0];
  const int kind = words.size() > 1 ? ParseKind(words[1]) : kKindNone;

  // The port layer: the system's ports, one named port, or the simulator.
  std::unique_ptr<PortBackend> backend;
  std::unique_ptr<sim::SimulatedAdapter> adapter;
  if (simulate) {
    adapter = std::make_unique<sim::SimulatedAdapter>(sim::ClockMode::kReal);
    adapter->SetWireTiming(true);
    if (kind == kKindBox) {
      adapter->Attach(sim::MakeSampleBox());
    } else {
      adapter->Attach(sim::MakeSampleEsc());
    }
    backend = std::make_unique<sim::SimulatedPortBackend>(*adapter);
  } else if (!port.empty()) {
    backend = std::make_unique<FixedPortBackend>(port);
  } else {
    backend = MakeSystemPortBackend();
  }

  Tool tool(*backend);
  if (command == "ports" && words.size() == 1) return tool.Ports();
  if (!tool.OpenCatalogue()) return 1;
  if (command == "models" && words.size() == 2 && kind != kKindNone) return tool.Models(kind);
  if (command == "firmware" && words.size() == 2) return tool.Firmware(ToUtf16(words[1]));
  if (command == "identify" && words.size() == 2 && kind != kKindNone) return tool.RunIdentify(kind);
  if (command == "update" && words.size() == 3 && kind != kKindNone) {
    return tool.Update(kind, ToUtf16(words[2]), model);
  }
  return Usage();
}

}  // namespace
}  // namespace veltaro::cli

int main(int argc, char** argv) { return veltaro::cli::Main(argc, argv); }
