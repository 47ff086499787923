// veltaro-link: the PC link on the command line. Lists the serial ports,
// identifies the ESC or Program Box behind the adapter, lists what the
// product catalogue offers, checks firmware images offline, and writes
// firmware into one device or into several adapters' devices at once, with
// the rules of the application core the windows stand on.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cli/adapter_session.h"
#include "cli/exit_codes.h"
#include "cli/feed_commands.h"
#include "cli/image_check.h"
#include "cli/output.h"
#include "cli/port_checks.h"
#include "cli/ports.h"
#include "cli/terminal.h"
#include "cli/trace.h"
#include "base/executable_dir.h"
#include "feed/feed_service.h"
#include "link/system_ports.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "cli/update_conclusion.h"
#include "update/image_file.h"
#include "update/upload_texts.h"
#include "veltaro_version.h"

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
  std::string file;       // UTF-8, as every text of the command line
  bool force = false;
  FeedCommandOptions feed;
};

// The folder the catalogue and the Firmware folder are read from: the
// newest verified downloaded set, else the program's own folder.
std::filesystem::path DataFolder() {
  return feed::CurrentDataSet(ExecutableDirectory()).folder;
}

// The device kind the command names ("esc", "box"); the parser allows no other.
const DeviceProfile& ProfileNamed(const std::string& word) { return *ProfileOfWord(word); }

// One adapter to work on: its backend, and the simulated adapter behind it
// with --sim.
struct Target {
  std::string label;
  std::unique_ptr<sim::SimulatedAdapter> simAdapter;
  std::unique_ptr<PortBackend> backend;
};

std::string ErrnoText(int error) { return std::strerror(error); }

// Why the trace file did not open. A FIFO that no program reads is refused
// at once rather than waited on; the system's words for it (ENXIO) would
// not tell the user so.
std::string TraceOpenErrorText(int error) {
  if (error == ENXIO) return "no program is reading from it";
  return ErrnoText(error);
}

class Tool {
 public:
  Tool(const Options& options, Output& output, const std::atomic<bool>& stop)
      : options_(options), output_(output), stop_(stop) {}

  int Run(const std::string& command) {
    if (command == "ports") return Ports();
    if (command == "feed") return RunFeedCommand(options_.feed, ExecutableDirectory(), output_, stop_);
    if (command == "check") return Check();
    if (!options_.trace) return RunWithCatalogue(command);
    std::FILE* stream = stderr;
    if (!options_.traceFile.empty()) {
      stream = OpenForWriting(PathFromUtf8(options_.traceFile));
      if (!stream) {
        output_.Error("", "arguments",
                      "cannot write the trace file " + options_.traceFile + ": " +
                          TraceOpenErrorText(errno),
                      kExitUsage);
        return kExitUsage;
      }
    }
    trace_ = std::make_unique<TraceSink>(stream);
    int code = RunWithCatalogue(command);
    int error = trace_->WriteError();
    trace_.reset();
    if (stream == stderr) return code;  // its failures have nowhere to go
    errno = 0;
    if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      output_.Error("", "output",
                    "cannot write the trace file " + options_.traceFile + ": " + ErrnoText(error),
                    kExitOutputFailed);
      if (code == kExitDone) code = kExitOutputFailed;
    }
    return code;
  }

  int Version() {
    std::string counts = "catalogue missing";
    nlohmann::json event = {{"event", "version"}, {"version", VELTARO_VERSION}};
    ProductCatalog db;
    const CatalogOpenResult opened = db.OpenProductDatabase(DataFolder(), CatalogKey());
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
    const std::filesystem::path exeDir = DataFolder();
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
                      {"status", StateWord(row.status)},
                      {"advice", row.advice}});
      output_.Result(std::string(row.adapter ? "* " : "  ") + row.name + "  " + row.usbId + "  " +
                     row.description + (row.serial.empty() ? "" : "  serial " + row.serial) +
                     "  [" + StateWord(row.status) + "]");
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
    const DeviceProfile* profile = ProfileOfImage(ToUtf16(path));
    if (profile == nullptr) {
      output_.Error("", "image", path + ": not an .eup (ESC) or .xup (Program Box) image",
                    kExitImageRefused);
      return kExitImageRefused;
    }
    std::string bytes;
    if (const ImageReadResult read = ReadImageFile(PathFromUtf8(path), profile->imageFileCap, bytes);
        read != ImageReadResult::kOk) {
      output_.Error("", "image", path + ": " + ImageReadFault(*profile, read), kExitImageRefused);
      return kExitImageRefused;
    }
    const ImageReport report = CheckImage(*profile, bytes);
    nlohmann::json event = {{"event", "check"},    {"file", path},
                            {"kind", profile->word},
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
    output_.Result(path + ": " + ToUtf8(profile->displayName) + " image, " +
                   std::to_string(report.bytes) + " bytes in " + std::to_string(report.packets) +
                   " " + std::string(profile->packetNoun) + ", about " + seconds +
                   " s at 19200 baud");
    return kExitDone;
  }

  // Why an image was not read. A file larger than any image of its kind is
  // malformed: the format error, as the window gives it.
  static std::string ImageReadFault(const DeviceProfile& profile, ImageReadResult result) {
    switch (result) {
      case ImageReadResult::kTooLarge:
        return ToUtf8(upload_text::kFormatError) + " (more than " +
               std::to_string(profile.imageFileCap) + " bytes, larger than any " +
               ToUtf8(profile.displayName) + " image)";
      case ImageReadResult::kNotRegular:
        return "not a regular file";
      case ImageReadResult::kCannotOpen:
      case ImageReadResult::kOk:
        break;
    }
    return "the image file cannot be read";
  }

  static std::string Where(const ImageReport& report) {
    if (report.line > 0) return "line " + std::to_string(report.line) + ": ";
    if (report.offset >= 0) return "byte offset " + std::to_string(report.offset) + ": ";
    return "";
  }

  // ---- models, firmware ----
  int Models() {
    const auto models = db_.FillModelList(ProfileNamed(options_.kind).catalogueDeviceType);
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
    for (const DeviceProfile* profile : kDeviceProfiles) {
      const auto models = db_.FillModelList(profile->catalogueDeviceType);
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
      const std::string software = HexText(row.software);
      list.push_back({{"file", ToUtf8(row.fileName)},
                      {"name", ToUtf8(row.firmwareName)},
                      {"software", software}});
      output_.Result(ToUtf8(row.fileName) + "  " + ToUtf8(row.firmwareName) + "  " + software);
    }
    output_.Event({{"event", "firmware"}, {"model", options_.model}, {"firmware", list}});
    return kExitDone;
  }

  // ---- adapters ----
  std::vector<Target> Targets(DeviceKind kind) {
    std::vector<Target> targets;
    if (options_.sim) {
      Target target{"sim", std::make_unique<sim::SimulatedAdapter>(sim::ClockMode::kReal), nullptr};
      target.simAdapter->SetWireTiming(true);
      if (kind == DeviceKind::kBox) {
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
      session->OpenCatalogue();  // opened once already; the same file
      session->namePortInLines = targets.size() > 1;
      session->namedPort = !options_.ports.empty() || options_.allAdapters;
      sessions.push_back(std::move(session));
    }
    return sessions;
  }

  int NoAdapters() {
    std::string message = "No CP210x USB adapter (10c4:ea60) is present.";
    if (const std::string note = PortlessAdapterNote(); !note.empty()) message += " " + note;
    output_.Error("", "port", message, kExitNoAdapter);
    return kExitNoAdapter;
  }

  int Identify(const std::filesystem::path& exeDir) {
    const DeviceKind kind = ProfileNamed(options_.kind).kind;
    std::vector<Target> targets = Targets(kind);
    if (targets.empty()) return NoAdapters();
    auto sessions = Sessions(targets, exeDir);
    std::vector<int> codes(sessions.size(), kExitDone);
    RunEach(sessions, [&](std::size_t i) {
      codes[i] = sessions[i]->Identify(kind);
      if (codes[i] == kExitDone) sessions[i]->ReportIdentity();
    });
    return WorstCode(codes);
  }

  // ---- update ----
  // What to write, its image read and checked once, before any device is
  // touched, by the core's own checks; unless --force, only an image the
  // catalogue lists for the identified model, and not the firmware the
  // device already runs. Verified afterwards either way. Returns an exit
  // code when it cannot go ahead.
  int Prepare(const DeviceProfile& profile, const std::filesystem::path& exeDir,
              UpdateRequest& request) {
    const bool byName = options_.file.empty();
    std::string shown = options_.name;
    if (byName) {
      request.fileName = ToUtf16(options_.name);
    } else {
      const std::filesystem::path path = PathFromUtf8(options_.file);
      request.imagePath = path;
      request.fileName = path.stem().u16string();
      shown = options_.file;
    }
    request.policy = {.requireListedForModel = !options_.force,
                      .skipIfCurrent = !options_.force,
                      .verify = true};
    PreparedImage image = PrepareImage(profile, db_, exeDir, request);
    if (byName && image.refusal != UpdateRefusal::kCatalogueUnreadable && !image.rowsUnreadable &&
        image.rows.empty()) {
      output_.Error("", "image",
                    "the catalogue lists no firmware " + options_.name + " (see: firmware MODEL)",
                    kExitImageRefused);
      return kExitImageRefused;
    }
    if (image.refusal != UpdateRefusal::kNone) {
      const auto [message, code] = ImageRefusalMessage(image, profile, shown);
      output_.Error("", code == kExitCatalogue ? "catalogue" : "image", message, code);
      return code;
    }
    request.image = std::make_shared<const PreparedImage>(std::move(image));
    return kExitDone;
  }

  int Update(const std::filesystem::path& exeDir) {
    const DeviceProfile& profile = ProfileNamed(options_.kind);
    UpdateRequest request;
    if (const int code = Prepare(profile, exeDir, request); code != kExitDone) return code;
    std::vector<Target> targets = Targets(profile.kind);
    if (targets.empty()) return NoAdapters();
    auto sessions = Sessions(targets, exeDir);

    std::vector<SessionResult> results(sessions.size());
    // Whether the adapter's device was identified; one that was not has
    // had its error reported already, and comes only in the table.
    std::vector<char> identified(sessions.size(), 0);
    RunEach(sessions, [&](std::size_t i) {
      AdapterSession& session = *sessions[i];
      results[i].port = session.label();
      results[i].exitCode = session.Identify(profile.kind);
      if (results[i].exitCode != kExitDone) {
        // A device that answered but could not be named is refused, as an
        // image is when the catalogue cannot be read.
        results[i].status = results[i].exitCode == kExitCatalogue ? ResultStatus::kRefused
                                                                  : ResultStatus::kNoDevice;
        results[i].message = session.identifyFailure();
        return;
      }
      identified[i] = 1;
      session.ReportIdentity();
      results[i] = session.Update(request);
    });
    output_.EndProgress();

    std::vector<int> codes;
    for (std::size_t i = 0; i < results.size(); ++i) {
      codes.push_back(results[i].exitCode);
      if (identified[i]) Report(results[i]);
    }
    if (results.size() > 1) Table(results);
    return WorstCode(codes);
  }

  void Report(const SessionResult& r) {
    nlohmann::json event = {{"event", "done"},
                            {"port", r.port},
                            {"status", StatusWord(r.status)},
                            {"message", r.message},
                            {"model", r.model},
                            {"firmware_before", r.firmwareBefore},
                            {"firmware_after", r.firmwareAfter},
                            {"verified", r.verified},
                            {"bytes_sent", r.bytesSent},
                            {"bytes_total", r.bytesTotal},
                            {"elapsed_ms", r.elapsedMs},
                            {"echo_mismatches", r.health.echoMismatches},
                            {"retries", r.health.retries},
                            {"exit_code", r.exitCode}};
    event["upload"] = r.upload ? nlohmann::json(UploadStatusWord(*r.upload))
                               : nlohmann::json(nullptr);
    output_.Event(event);
    if (r.exitCode != kExitDone) output_.Error(r.port, r.step, r.message, r.exitCode);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(r.elapsedMs) / 1000.0);
    std::string line = r.port + ": " + StatusWord(r.status) + ": " + r.message;
    if (r.elapsedMs > 0) {
      line += " (" + std::to_string(r.bytesSent) + " bytes in " + seconds + " s, " +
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
      output_.Result(pad(r.port, width) + "  " + pad(StatusWord(r.status), 13) + "  " +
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
  static int WorstCode(const std::vector<int>& codes) {
    int worst = kExitDone;
    for (const int code : codes) {
      if (code == kExitInterrupted) return kExitInterrupted;
      if (worst == kExitDone) worst = code;
    }
    return worst;
  }

  const Options& options_;
  Output& output_;
  ProductCatalog db_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<TraceSink> trace_;
};

std::string NotEmpty(const std::string& value) {
  return value.empty() ? "the port name is empty" : std::string();
}

// Whether --json is asked for, looked up before the arguments are parsed, so
// that an argument error is reported as JSON too.
bool AsksForJson(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--json" || arguments[i] == "--json=true") return true;
  }
  return false;
}

// The first two --port options that name one device (the same name twice,
// or two names of it, through a link): one adapter cannot be worked twice.
std::optional<std::pair<std::string, std::string>> SamePortTwice(const std::vector<std::string>& ports) {
  std::vector<std::string> identities;
  for (const std::string& port : ports) identities.push_back(PortIdentity(port));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    for (std::size_t j = i + 1; j < ports.size(); ++j) {
      if (identities[i] == identities[j]) return std::make_pair(ports[i], ports[j]);
    }
  }
  return std::nullopt;
}

// Ends the run: standard output is closed, and a write to it that failed
// is an error of its own (on standard error, the only place left).
int Finish(Output& output, int code) {
  if (const int error = output.Close(); error != 0) {
    WriteText(stderr, "veltaro-link: cannot write standard output: " + ErrnoText(error) + "\n");
    if (code == kExitDone) code = kExitOutputFailed;
  }
  return code;
}

int ArgumentError(Output& output, const std::string& message) {
  output.Error("", "arguments", message, kExitUsage);
  return kExitUsage;
}

// A stop request ends the run with its own code, whatever the command got
// to. One that the command did not end with (it came before the command
// began, or while it did nothing a stop could cut short) is said here.
int AfterStopRequest(Output& output, const std::atomic<bool>& stop, int code) {
  if (!stop.load() || code == kExitInterrupted) return code;
  output.Error("", "stop", "stopped by Ctrl-C or a termination request", kExitInterrupted);
  return kExitInterrupted;
}

int Main(int argc, char** argv) {
  // First of all (on Linux already before main), so that a stop request
  // from the start on is a stop (exit 130, said as one), and a lost output
  // never ends the process.
  std::atomic<bool>& stop = StopFlag();
  InstallStopHandler(stop);
  KeepRunningWithoutOutput();
  GuardStandardStreams();
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  Options options;
  CLI::App app{"veltaro-link: identify and update Veltaro Racing ESCs and the Program Box "
               "through the CP210x USB adapter.",
               "veltaro-link"};
  app.footer("\nThe catalogue ProductData.db and the Firmware folder are read from the newest "
             "verified set downloaded by `feed update`, else from the program's own directory.\n\n" +
             ExitCodeHelp());
  app.require_subcommand(0, 1);
  // A flag is given or not: "--json=0" would be one more way to misread a
  // command line ("--json=true" is all CLI11 still takes).
  app.option_defaults()->disable_flag_override();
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

  auto* feedCommand = app.add_subcommand("feed", "the maker's signed release feed of catalogue "
                                                 "and firmware");
  feedCommand->require_subcommand(1);
  for (const auto& [name, description] :
       {std::pair{"check", "is there a newer set, and what it changes"},
        std::pair{"update", "download, verify and install the newer set"},
        std::pair{"status", "the set in use: shipped or downloaded, its sequence and source"}}) {
    auto* sub = feedCommand->add_subcommand(name, description);
    sub->add_option("--url", options.feed.url,
                    "the feed.json address for this run, instead of VELTARO_FEED_URL")
        ->type_name("URL");
    sub->callback([&options, sub] {
      options.feed.command = sub->get_name();
      options.feed.urlGiven = sub->get_option("--url")->count() > 0;
    });
  }

  try {
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) reversed.pop_back();
    app.parse(std::move(reversed));
    if (update->parsed() && options.name.empty() && options.file.empty()) {
      throw CLI::ValidationError("update", "give a firmware NAME or --file PATH");
    }
  } catch (const CLI::ParseError& error) {
    Output output(options.json || AsksForJson(arguments), options.quiet);
    std::ostringstream text, errorText;
    const int code = app.exit(error, text, errorText);
    if (code == 0) {  // --help: the help text, on standard error under --json
      output.Text(text.str());
      return Finish(output, kExitDone);
    }
    if (output.json()) return Finish(output, ArgumentError(output, error.what()));
    WriteText(stderr, errorText.str());
    return Finish(output, kExitUsage);
  }
  options.trace = traceOption->count() > 0;

  Output output(options.json, options.quiet);
  if (const auto twice = SamePortTwice(options.ports)) {
    return Finish(output, ArgumentError(output, "--port " + twice->first + " and --port " +
                                                    twice->second +
                                                    " name the same device; give each adapter once"));
  }
  Tool tool(options, output, stop);
  if (options.version) return Finish(output, AfterStopRequest(output, stop, tool.Version()));
  for (CLI::App* command : {ports, identify, models, firmware, check, update, feedCommand}) {
    if (!command->parsed()) continue;
    // A stop that came while the command line was read: nothing is begun.
    const int code = stop.load() ? kExitDone : tool.Run(command->get_name());
    return Finish(output, AfterStopRequest(output, stop, code));
  }
  if (output.json()) {
    return Finish(output, ArgumentError(output, "give a command: ports, identify, models, "
                                                "firmware, check, update or feed (see --help)"));
  }
  WriteText(stderr, app.help());
  return Finish(output, kExitUsage);
}

}  // namespace
}  // namespace veltaro::cli

int main(int argc, char** argv) { return veltaro::cli::Main(argc, argv); }
