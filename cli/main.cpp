// veltaro-link: the PC link on the command line. Lists the serial ports,
// identifies the ESC or Program Box behind the adapter, lists what the
// product catalogue offers, checks firmware images offline, and writes
// firmware into one device or into several adapters' devices at once, with
// the same rules as the window and the controller it is built on.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cli/adapter_session.h"
#include "cli/exit_codes.h"
#include "cli/image_check.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "cli/terminal.h"
#include "cli/trace.h"
#include "controller/executable_dir.h"
#include "link/system_ports.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "update/image_file.h"

namespace veltaro::cli {
namespace {

struct Options {
  std::vector<std::string> ports;
  bool allAdapters = false;
  bool sim = false;
  bool json = false;
  bool quiet = false;
  bool version = false;
  bool trace = false;
  std::string traceFile;  // empty: standard error
  std::string kind;
  std::string model;
  std::string name;
  std::string file;
  bool force = false;
};

int KindOf(const std::string& text) { return text == "box" ? kKindBox : kKindEsc; }

// One adapter to work on: its backend, and the simulated adapter behind it
// with --sim.
struct Target {
  std::string label;
  std::unique_ptr<sim::SimulatedAdapter> simAdapter;
  std::unique_ptr<PortBackend> backend;
};

class Tool {
 public:
  explicit Tool(const Options& options)
      : options_(options), output_(options.json, options.quiet) {}

  int Run(const std::string& command) {
    if (command == "ports") return Ports();
    if (command == "check") return Check();
    if (!options_.trace) return RunWithCatalogue(command);
    std::FILE* stream = stderr;
    if (!options_.traceFile.empty()) {
      stream = std::fopen(options_.traceFile.c_str(), "w");
      if (!stream) {
        output_.Error("", "arguments", "cannot write the trace file " + options_.traceFile,
                      kExitUsage);
        return kExitUsage;
      }
    }
    trace_ = std::make_unique<TraceSink>(stream);
    const int code = RunWithCatalogue(command);
    trace_.reset();
    if (stream != stderr) std::fclose(stream);
    return code;
  }

  int Version() {
    std::string counts = "catalogue missing";
    nlohmann::json event = {{"event", "version"}, {"version", VELTARO_VERSION}};
    ProductCatalog db;
    const CatalogOpenResult opened = db.OpenProductDatabase(ExecutableDirectory(), CatalogKey());
    if (opened == CatalogOpenResult::kOk) {
      const CatalogRowCounts rows = db.RowCounts();
      counts = "catalogue: " + std::to_string(rows.devices) + " device rows, " +
               std::to_string(rows.firmware) + " firmware rows";
      event["device_rows"] = rows.devices;
      event["firmware_rows"] = rows.firmware;
    } else if (opened == CatalogOpenResult::kOpenFailed) {
      counts = "catalogue unreadable";
    }
    output_.Event(event);
    output_.Result(std::string("veltaro-link ") + VELTARO_VERSION + " (" + counts + ")");
    return kExitDone;
  }

 private:
  int RunWithCatalogue(const std::string& command) {
    const std::filesystem::path exeDir = ExecutableDirectory();
    if (const int code = OpenCatalogue(exeDir); code != kExitDone) return code;
    if (command == "models") return Models();
    if (command == "firmware") return Firmware();
    if (command == "identify") return Identify(exeDir);
    if (command == "update") return Update(exeDir);
    return kExitUsage;
  }

  int OpenCatalogue(const std::filesystem::path& exeDir) {
    switch (db_.OpenProductDatabase(exeDir, CatalogKey())) {
      case CatalogOpenResult::kOk:
        return kExitDone;
      case CatalogOpenResult::kMissing:
        output_.Error("", "catalogue", ToUtf8(kDatabaseLostText), kExitCatalogue);
        return kExitCatalogue;
      case CatalogOpenResult::kOpenFailed:
        break;
    }
    return CatalogueUnreadable();
  }

  // The catalogue opened but could not answer a query in full (a page that
  // does not read): nothing of a partial answer is shown.
  int CatalogueUnreadable() {
    output_.Error("", "catalogue", ToUtf8(kDatabaseOpenFailedText), kExitCatalogue);
    return kExitCatalogue;
  }

  // ---- ports ----
  int Ports() {
    const std::vector<PortRow> rows = ListPortRows();
    nlohmann::json list = nlohmann::json::array();
    for (const PortRow& row : rows) {
      list.push_back({{"port", row.name},
                      {"description", row.description},
                      {"usb_id", row.usbId},
                      {"serial", row.serial},
                      {"adapter", row.adapter},
                      {"status", row.status},
                      {"advice", row.advice}});
      output_.Result(std::string(row.adapter ? "* " : "  ") + row.name + "  " + row.usbId + "  " +
                     row.description + (row.serial.empty() ? "" : "  serial " + row.serial) +
                     "  [" + row.status + "]");
      if (!row.advice.empty()) output_.Result("    " + row.advice);
    }
    const std::vector<std::string> notes = PortServiceNotes();
    output_.Event({{"event", "ports"}, {"ports", list}, {"notes", notes}});
    if (rows.empty()) output_.Result("No USB serial ports.");
    for (const std::string& note : notes) output_.Result("Note: " + note);
    return kExitDone;
  }

  // ---- check ----
  int Check() {
    const std::string& path = options_.file;
    const int kind = ImageKindOf(path);
    if (kind == kKindNone) {
      output_.Error("", "image", path + ": not an .eup (ESC) or .xup (Program Box) image",
                    kExitImageRefused);
      return kExitImageRefused;
    }
    std::string bytes;
    if (!ReadImageOfKind(kind, path, bytes)) {
      output_.Error("", "image", path + ": cannot be read", kExitImageRefused);
      return kExitImageRefused;
    }
    const ImageReport report = CheckImage(kind, bytes);
    nlohmann::json event = {{"event", "check"},    {"file", path},
                            {"kind", kind == kKindEsc ? "esc" : "box"},
                            {"ok", report.ok},     {"bytes", report.bytes},
                            {"packets", report.packets},
                            {"line_seconds", LineSeconds(report)}};
    if (!report.ok) {
      event["fault"] = report.fault;
      if (report.line > 0) event["line"] = report.line;
      if (report.offset >= 0) event["offset"] = report.offset;
      output_.Event(event);
      output_.Error("", "image", path + ": " + Where(report) + report.fault, kExitImageRefused);
      return kExitImageRefused;
    }
    output_.Event(event);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", LineSeconds(report));
    output_.Result(path + ": " + (kind == kKindEsc ? "ESC image, " : "Program Box image, ") +
                   std::to_string(report.bytes) + " bytes in " + std::to_string(report.packets) +
                   (kind == kKindEsc ? " packets" : " records") + ", about " + seconds +
                   " s at 19200 baud");
    return kExitDone;
  }

  // Reads an image of the device kind whole, within the size its format can hold.
  static bool ReadImageOfKind(int kind, const std::filesystem::path& path, std::string& bytes) {
    const std::size_t cap = kind == kKindEsc ? kEscImageFileCap : kBoxImageFileCap;
    return ReadImageFile(path, cap, bytes) == ImageReadResult::kOk;
  }

  static std::string Where(const ImageReport& report) {
    if (report.line > 0) return "line " + std::to_string(report.line) + ": ";
    if (report.offset >= 0) return "byte offset " + std::to_string(report.offset) + ": ";
    return "";
  }

  // ---- models, firmware ----
  int Models() {
    const auto models = db_.FillModelList(KindOf(options_.kind));
    if (!models) return CatalogueUnreadable();
    std::vector<std::string> names;
    for (const auto& model : *models) {
      names.push_back(ToUtf8(model));
      output_.Result(names.back());
    }
    output_.Event({{"event", "models"}, {"kind", options_.kind}, {"models", names}});
    return kExitDone;
  }

  // Whether the catalogue knows the model; nothing when it cannot tell.
  QueryResult<bool> ModelKnown(const std::u16string& model) const {
    for (const int kind : {kKindEsc, kKindBox}) {
      const auto models = db_.FillModelList(kind);
      if (!models) return std::nullopt;
      for (const auto& known : *models) {
        if (known == model) return true;
      }
    }
    const auto rows = db_.FirmwareRows(model);
    if (!rows) return std::nullopt;
    return !rows->empty();
  }

  int Firmware() {
    const std::u16string model = ToUtf16(options_.model);
    const QueryResult<bool> known = ModelKnown(model);
    if (!known) return CatalogueUnreadable();
    if (!*known) {
      output_.Error("", "arguments",
                    "\"" + options_.model + "\" is no model of the catalogue (see: models esc|box)",
                    kExitUsage);
      return kExitUsage;
    }
    const auto rows = db_.FirmwareRows(model);
    if (!rows) return CatalogueUnreadable();
    nlohmann::json list = nlohmann::json::array();
    for (const FirmwareRow& row : *rows) {
      const std::string software = HexBytes(row.software);
      list.push_back({{"file", ToUtf8(row.fileName)},
                      {"name", ToUtf8(row.firmwareName)},
                      {"software", software}});
      output_.Result(ToUtf8(row.fileName) + "  " + ToUtf8(row.firmwareName) + "  " + software);
    }
    output_.Event({{"event", "firmware"}, {"model", options_.model}, {"firmware", list}});
    return kExitDone;
  }

  // ---- adapters ----
  std::vector<Target> Targets(int kind) {
    std::vector<Target> targets;
    if (options_.sim) {
      Target target{"sim", std::make_unique<sim::SimulatedAdapter>(sim::ClockMode::kReal), nullptr};
      target.simAdapter->SetWireTiming(true);
      if (kind == kKindBox) {
        target.simAdapter->Attach(sim::MakeSampleBox());
      } else {
        target.simAdapter->Attach(sim::MakeSampleEsc());
      }
      target.backend = std::make_unique<sim::SimulatedPortBackend>(*target.simAdapter);
      targets.push_back(std::move(target));
      return targets;
    }
    std::vector<std::string> names = options_.ports;
    if (options_.allAdapters) names = AdapterPortNames();
    for (const std::string& name : names) {
      targets.push_back({name, nullptr, MakeNamedPortBackend(name)});
    }
    if (names.empty() && !options_.allAdapters) {
      targets.push_back({"adapter", nullptr, MakeSystemPortBackend()});
    }
    return targets;
  }

  std::vector<std::unique_ptr<AdapterSession>> Sessions(std::vector<Target>& targets,
                                                        const std::filesystem::path& exeDir) {
    std::vector<std::unique_ptr<AdapterSession>> sessions;
    for (Target& target : targets) {
      auto session = std::make_unique<AdapterSession>(target.label, *target.backend, exeDir,
                                                      output_, stop_, trace_.get());
      CatalogOpenResult opened;
      session->OpenCatalogue(opened);  // opened once already; the same file
      session->namePortInLines = targets.size() > 1;
      session->namedPort = !options_.ports.empty() || options_.allAdapters;
      sessions.push_back(std::move(session));
    }
    return sessions;
  }

  int NoAdapters() {
    output_.Error("", "port", "No CP210x USB adapter (10c4:ea60) is present.", kExitNoAdapter);
    return kExitNoAdapter;
  }

  int Identify(const std::filesystem::path& exeDir) {
    const int kind = KindOf(options_.kind);
    std::vector<Target> targets = Targets(kind);
    if (targets.empty()) return NoAdapters();
    auto sessions = Sessions(targets, exeDir);
    InstallStopHandler(stop_);
    std::vector<int> codes(sessions.size(), kExitDone);
    RunEach(sessions, [&](std::size_t i) {
      codes[i] = sessions[i]->Identify(kind);
      if (codes[i] == kExitDone) sessions[i]->ReportIdentity();
    });
    return WorstCode(codes);
  }

  // ---- update ----
  // Works out what to write, checking the image in full before any device
  // is touched. Returns an exit code when it cannot go ahead.
  int Plan(int kind, const std::filesystem::path& exeDir, UpdatePlan& plan) {
    plan.kind = kind;
    plan.force = options_.force;
    std::filesystem::path path;
    if (!options_.file.empty()) {
      path = options_.file;
      plan.imagePath = path;
      plan.fileName = ToUtf16(path.stem().string());
      if (ImageKindOf(options_.file) != kind) {
        output_.Error("", "image",
                      options_.file + ": not " + (kind == kKindEsc ? "an ESC (.eup)" : "a Program Box (.xup)") +
                          " image",
                      kExitImageRefused);
        return kExitImageRefused;
      }
    } else {
      plan.fileName = ToUtf16(options_.name);
      const auto found = FirmwareImagePath(
          exeDir, plan.fileName, kind == kKindEsc ? kEscImageExtension : kBoxImageExtension);
      if (!found) {
        output_.Error("", "image", options_.name + " is no image file name", kExitImageRefused);
        return kExitImageRefused;
      }
      path = *found;
    }
    const auto listed = db_.FirmwareRowOf(plan.fileName);
    if (!listed) return CatalogueUnreadable();
    plan.listed = *listed;
    if (options_.file.empty() && !plan.listed) {
      output_.Error("", "image",
                    "the catalogue lists no firmware " + options_.name + " (see: firmware MODEL)",
                    kExitImageRefused);
      return kExitImageRefused;
    }
    const std::string shown = path.string();
    std::string bytes;
    if (!ReadImageOfKind(kind, path, bytes)) {
      output_.Error("", "image", shown + ": the image file cannot be read", kExitImageRefused);
      return kExitImageRefused;
    }
    const ImageReport report = CheckImage(kind, bytes);
    if (!report.ok) {
      output_.Error("", "image", shown + ": " + Where(report) + report.fault, kExitImageRefused);
      return kExitImageRefused;
    }
    return kExitDone;
  }

  int Update(const std::filesystem::path& exeDir) {
    const int kind = KindOf(options_.kind);
    UpdatePlan plan;
    if (const int code = Plan(kind, exeDir, plan); code != kExitDone) return code;
    std::vector<Target> targets = Targets(kind);
    if (targets.empty()) return NoAdapters();
    auto sessions = Sessions(targets, exeDir);
    InstallStopHandler(stop_);

    std::vector<SessionResult> results(sessions.size());
    RunEach(sessions, [&](std::size_t i) {
      AdapterSession& session = *sessions[i];
      results[i].port = session.label();
      results[i].exitCode = session.Identify(kind);
      if (results[i].exitCode != kExitDone) {
        results[i].status = "no device";
        return;
      }
      session.ReportIdentity();
      results[i] = session.Update(plan);
    });
    output_.EndProgress();

    std::vector<int> codes;
    for (const SessionResult& result : results) {
      codes.push_back(result.exitCode);
      if (result.status != "no device") Report(result);
    }
    if (results.size() > 1) Table(results);
    return WorstCode(codes);
  }

  void Report(const SessionResult& r) {
    nlohmann::json event = {{"event", "done"},
                            {"port", r.port},
                            {"status", r.status},
                            {"message", r.message},
                            {"model", r.model},
                            {"firmware_before", r.firmwareBefore},
                            {"firmware_after", r.firmwareAfter},
                            {"verified", r.verified},
                            {"bytes_sent", r.outcome.bytesSent},
                            {"bytes_total", r.outcome.bytesTotal},
                            {"elapsed_ms", r.elapsedMs},
                            {"echo_mismatches", r.health.echoMismatches},
                            {"retries", r.health.retries},
                            {"exit_code", r.exitCode}};
    event["upload"] = r.elapsedMs > 0 ? nlohmann::json(UploadResultName(r.outcome.result))
                                      : nlohmann::json(nullptr);
    output_.Event(event);
    if (r.exitCode != kExitDone) {
      output_.Error(r.port, r.status == "refused" ? "image" : "upload", r.message, r.exitCode);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(r.elapsedMs) / 1000.0);
    std::string line = r.port + ": " + r.status + ": " + r.message;
    if (r.elapsedMs > 0) {
      line += " (" + std::to_string(r.outcome.bytesSent) + " bytes in " + seconds + " s, " +
              std::to_string(r.health.echoMismatches) + " echo mismatches, " +
              std::to_string(r.health.retries) + " retries)";
    }
    if (r.exitCode == kExitDone) output_.Result(line);
  }

  void Table(const std::vector<SessionResult>& results) {
    std::size_t width = 4;
    for (const auto& r : results) width = std::max(width, r.port.size());
    auto pad = [](std::string text, std::size_t n) {
      text.resize(std::max(text.size(), n), ' ');
      return text;
    };
    output_.Result("");
    output_.Result(pad("PORT", width) + "  " + pad("RESULT", 13) + "  " + pad("FIRMWARE", 10) +
                   "  EXIT  MESSAGE");
    for (const auto& r : results) {
      output_.Result(pad(r.port, width) + "  " + pad(r.status, 13) + "  " +
                     pad(r.firmwareAfter.empty() ? "-" : r.firmwareAfter, 10) + "  " +
                     pad(std::to_string(r.exitCode), 4) + "  " + r.message);
    }
  }

  // Runs `work(i)` for every session, each on a thread of its own when
  // there are several.
  template <class Work>
  void RunEach(std::vector<std::unique_ptr<AdapterSession>>& sessions, Work work) {
    if (sessions.size() == 1) {
      work(0);
      return;
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sessions.size(); ++i) threads.emplace_back(work, i);
    for (std::thread& thread : threads) thread.join();
  }

  // 0 only when every adapter succeeded; a stop wins over failures.
  int WorstCode(const std::vector<int>& codes) const {
    int worst = kExitDone;
    for (const int code : codes) {
      if (code == kExitInterrupted || stop_.load()) return kExitInterrupted;
      if (worst == kExitDone) worst = code;
    }
    return worst;
  }

  const Options& options_;
  Output output_;
  ProductCatalog db_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<TraceSink> trace_;
};

std::string NotEmpty(const std::string& value) {
  return value.empty() ? "the port name is empty" : std::string();
}

int Main(int argc, char** argv) {
  Options options;
  CLI::App app{"veltaro-link: identify and update Veltaro Racing ESCs and the Program Box "
               "through the CP210x USB adapter.",
               "veltaro-link"};
  app.footer(std::string("\nThe catalogue ProductData.db and the Firmware folder are read from "
                         "the program's own directory.\n\n") +
             kExitCodeHelp);
  app.require_subcommand(0, 1);
  auto* portOption = app.add_option("--port", options.ports,
                                    "serial device of an adapter (/dev/ttyUSB0); repeat for "
                                    "several adapters")
                         ->check(NotEmpty)
                         ->type_name("DEVICE");
  auto* allOption =
      app.add_flag("--all-adapters", options.allAdapters, "every CP210x adapter present");
  auto* simOption =
      app.add_flag("--sim", options.sim, "a built-in simulated adapter and device");
  allOption->excludes(portOption);
  simOption->excludes(portOption)->excludes(allOption);
  app.add_flag("--json", options.json, "one JSON object per line on standard output");
  auto* traceOption = app.add_option("--trace", options.traceFile,
                                     "every byte on the line, to FILE or standard error")
                          ->expected(0, 1)
                          ->type_name("[FILE]");
  app.add_flag("-q,--quiet", options.quiet, "no progress, only results and errors");
  app.add_flag("--version", options.version, "program version and the catalogue's row counts");

  auto* ports = app.add_subcommand("ports", "list the serial ports; * marks the adapter");
  auto* identify = app.add_subcommand("identify", "identify the device; name model and firmware");
  identify->add_option("kind", options.kind, "esc or box")
      ->required()
      ->check(CLI::IsMember({"esc", "box"}));
  auto* models = app.add_subcommand("models", "list the catalogue's models of a device kind");
  models->add_option("kind", options.kind, "esc or box")
      ->required()
      ->check(CLI::IsMember({"esc", "box"}));
  auto* firmware = app.add_subcommand("firmware", "list the firmware of a model");
  firmware->add_option("model", options.model, "a model name from `models`")->required();
  auto* check = app.add_subcommand("check", "check an .eup or .xup image offline");
  check->add_option("file", options.file, "the image file")->required();
  auto* update = app.add_subcommand("update", "write firmware into the device");
  update->add_option("kind", options.kind, "esc or box")
      ->required()
      ->check(CLI::IsMember({"esc", "box"}));
  auto* nameOption =
      update->add_option("name", options.name, "a firmware file name from `firmware MODEL`");
  auto* fileOption = update->add_option("--file", options.file, "an image file anywhere")
                         ->type_name("PATH");
  nameOption->excludes(fileOption);
  update->add_flag("--force", options.force,
                   "write an image the catalogue does not list for the device, or the firmware "
                   "it already runs");

  try {
    app.parse(argc, argv);
    if (update->parsed() && options.name.empty() && options.file.empty()) {
      throw CLI::ValidationError("update", "give a firmware NAME or --file PATH");
    }
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitDone : kExitUsage;
  }
  options.trace = traceOption->count() > 0;

  Tool tool(options);
  if (options.version) return tool.Version();
  for (CLI::App* command : {ports, identify, models, firmware, check, update}) {
    if (command->parsed()) return tool.Run(command->get_name());
  }
  std::fputs(app.help().c_str(), stderr);
  return kExitUsage;
}

}  // namespace
}  // namespace veltaro::cli

int main(int argc, char** argv) { return veltaro::cli::Main(argc, argv); }
