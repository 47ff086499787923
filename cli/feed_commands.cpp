/*
 * Carries out one feed command and returns its exit code. A status command reports local state and
 * needs no valid settings; a check or an update first has its settings tested, then goes through
 * the feed service with a progress callback that also passes on the stop flag. The service's
 * report becomes a JSON event first and text or an error after it. The set in use is read once at
 * construction, so after an install the messages still speak of the set that was in use before.
 */
#include "cli/feed_commands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cli/exit_codes.h"
#include "feed/feed_service.h"

namespace veltaro::cli {
namespace {

using feed::FeedOutcome;
using feed::FeedReport;

// "set 7 (downloaded, published 2026-12-01)" or "set 3 (shipped)".
std::string SetText(const feed::DataSet& set) {
  // A shipped set returns before its date is looked at; a downloaded set without a date reads "set
  // 7 (downloaded)".
  std::string text = "set " + std::to_string(set.sequence);
  if (set.shipped) return text + " (shipped with the program)";
  text += " (downloaded";
  if (!set.published.empty()) text += ", published " + set.published;
  return text + ")";
}

nlohmann::json SetEvent(const feed::DataSet& set) {
  return {{"sequence", set.sequence},
          {"shipped", set.shipped},
          {"folder", PathText(set.folder)},
          {"source", set.source},
          {"published", set.published}};
}

nlohmann::json ChangesEvent(const std::vector<feed::ModelChange>& changes) {
  // Made an array explicitly: a default json value is null, and no changes must give [] instead.
  nlohmann::json list = nlohmann::json::array();
  for (const feed::ModelChange& change : changes) {
    std::vector<std::string> added, removed;
    for (const auto& name : change.added) added.push_back(ToUtf8(name));
    for (const auto& name : change.removed) removed.push_back(ToUtf8(name));
    // The library reads a braced list of pairs that all begin with a string as an object, so this
    // appends one object per model.
    list.push_back({{"model", ToUtf8(change.model)}, {"added", added}, {"removed", removed}});
  }
  return list;
}

void ShowChanges(Output& output, const std::vector<feed::ModelChange>& changes) {
  if (changes.empty()) {
    output.Result("  No firmware added or removed; the catalogue's other rows may differ.");
    return;
  }
  for (const feed::ModelChange& change : changes) {
    // Additions come before removals: for a model X that gains B and loses A the line is "  X: +B
    // -A".
    std::string line = "  " + ToUtf8(change.model) + ":";
    for (const auto& name : change.added) line += " +" + ToUtf8(name);
    for (const auto& name : change.removed) line += " -" + ToUtf8(name);
    output.Result(line);
  }
}

class FeedCommand {
 public:
  FeedCommand(const FeedCommandOptions& options, const std::filesystem::path& shippedFolder,
              Output& output, const std::atomic<bool>& stop)
      : options_(options), output_(output), stop_(stop),
        settings_(feed::CurrentFeedSettings()),
        inUse_(feed::CurrentDataSet(shippedFolder)) {
    // Replaces the address alone; the key still comes from the settings. The flag decides, not the
    // text, so an empty --url clears the address and CheckSettings ends with exit 7.
    if (options_.urlGiven) settings_.url = options_.url;
  }

  int Run() {
    // Handled before CheckSettings, so status also works with no address or key set.
    if (options_.command == "status") return Status();
    if (const int code = CheckSettings(); code != kExitDone) return code;
    const bool update = options_.command == "update";
    std::unique_ptr<feed::FeedFetcher> fetcher = feed::MakeSystemFetcher();
    slot_ = output_.AddProgress("download");
    const feed::FeedProgress progress = [this](std::string_view, std::uint64_t received,
                                               std::uint64_t total) {
      if (total > 0) {
        // The display takes 32-bit counts, so larger ones are held at the maximum: 5,000,000,000
        // bytes show as 4,294,967,295, where a bare cast would wrap to 705,032,704. An unknown
        // total of 0 draws nothing.
        output_.Progress(slot_, static_cast<std::uint32_t>(std::min<std::uint64_t>(received, UINT32_MAX)),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)));
      }
      // Sits outside the test on total, so a stop request is passed on even while the size of the
      // download is unknown.
      return !stop_.load();
    };
    output_.Info(std::string(update ? "Updating from " : "Checking ") + settings_.url);
    const FeedReport report =
        update ? feed::UpdateFeed(*fetcher, settings_, inUse_, feed::CurrentStoreRoot(), progress)
               : feed::CheckFeed(*fetcher, settings_, inUse_, progress);
    output_.EndProgress();
    return Conclude(report, update);
  }

 private:
  // Exit 7 without an address or a key; exit 2 for a --url this program
  // would never fetch.
  int CheckSettings() {
    if (settings_.url.empty()) {
      return Fail("no feed is configured: set VELTARO_FEED_URL or give --url", kExitNoFeed);
    }
    // An absent key and one that could not be read both leave key empty; keyText tells them apart
    // for the message.
    if (!settings_.key) {
      return Fail(settings_.keyText.empty()
                      ? "no feed key is configured: set VELTARO_FEED_PUBLIC_KEY to the maker's "
                        "minisign public key"
                      : "VELTARO_FEED_PUBLIC_KEY is not a minisign public key",
                  kExitNoFeed);
    }
    const feed::FetchFault address = feed::CheckFeedAddress(settings_.url);
    // FetchFaultText takes a whole result, so the fault is wrapped in one. The same bad address is
    // a usage error (exit 2) from --url, but exit 8 from the environment setting.
    if (address != feed::FetchFault::kNone) {
      feed::FetchResult result;
      result.fault = address;
      const std::string where = options_.urlGiven ? "--url " : "VELTARO_FEED_URL ";
      return Fail(where + settings_.url + ": " + feed::FetchFaultText(result),
                  options_.urlGiven ? kExitUsage : kExitFeedUnreachable);
    }
    return kExitDone;
  }

  // Hands the code back so that callers can report and return in one statement. The first
  // argument, a port's label elsewhere, is empty because no port is involved.
  int Fail(const std::string& message, int code) {
    output_.Error("", "feed", message, code);
    return code;
  }

  // Falls back to general words when the report holds no offer, so the messages in Conclude need
  // no test of their own.
  std::string Offered(const FeedReport& report) const {
    return report.offered ? "set " + std::to_string(report.offered->sequence) : "the feed's set";
  }

  int Conclude(const FeedReport& report, bool update) {
    // Built and sent before the switch, so a failed outcome also gets its feed event, followed by
    // the error from Fail.
    nlohmann::json event = {{"event", update ? "feed_update" : "feed_check"},
                            {"url", settings_.url},
                            {"outcome", OutcomeWord(report.outcome)},
                            {"in_use", SetEvent(inUse_)}};
    if (report.offered) {
      event["offered"] = {{"sequence", report.offered->sequence},
                          {"published", report.offered->published},
                          {"minimum_program_version", report.offered->minimumProgramVersion},
                          {"files", report.offered->files.size()}};
    }
    // For a newer or installed set the key is present even when the list is empty, which says that
    // no firmware was added or removed. For other outcomes an empty list is left out.
    if (!report.changes.empty() || report.outcome == FeedOutcome::kNewerAvailable ||
        report.outcome == FeedOutcome::kInstalled) {
      event["changes"] = ChangesEvent(report.changes);
    }
    if (!report.file.empty()) event["file"] = report.file;
    output_.Event(event);

    switch (report.outcome) {
      case FeedOutcome::kUpToDate:
        output_.Result("Up to date: " + SetText(inUse_) + " is in use, and the feed offers no newer one.");
        return kExitDone;
      case FeedOutcome::kNewerAvailable:
        output_.Result("A newer set is available: " + Offered(report) + Published(report) +
                       "; in use: " + SetText(inUse_) + ".");
        output_.Result("Firmware it adds (+) and removes (-):");
        ShowChanges(output_, report.changes);
        output_.Result("Install it with: veltaro-link feed update");
        return kExitDone;
      case FeedOutcome::kInstalled: {
        // Finding the set already stored counts as success: only the wording differs, and the exit
        // code is still 0.
        const bool already = report.install.fault == feed::InstallFault::kAlreadyThere;
        output_.Result(std::string(already ? "Already installed (by another run): "
                                           : "Installed ") +
                       Offered(report) + Published(report) + " into " +
                       PathText(report.install.folder) + "; it is in use from now on.");
        output_.Result("Firmware it adds (+) and removes (-):");
        ShowChanges(output_, report.changes);
        return kExitDone;
      }
      case FeedOutcome::kNeedsNewerProgram:
        return Fail(Offered(report) + " needs veltaro-link " +
                        (report.offered ? report.offered->minimumProgramVersion : "?") +
                        " or newer (this is " + std::string(feed::ProgramVersion()) +
                        "); install the newer program to get it",
                    kExitFeedNeedsNewerProgram);
      case FeedOutcome::kRollbackRefused:
        return Fail("the feed offers " + Offered(report) + ", older than " + SetText(inUse_) +
                        " in use; refused (a set is never replaced by an older one)",
                    kExitFeedRefused);
      // With file a.hex the fault "wrong size" becomes "a.hex: wrong size", while "a.hex has the
      // wrong size" stays as it is. An empty file name is found in any text, so it adds no prefix,
      // just as About would add none.
      case FeedOutcome::kRefused:
        // The fault names its file, or feed.json, as a rule; else the file is said first.
        return Fail("the feed was refused, nothing of it is used: " +
                        (report.fault.find(report.file) != std::string::npos ||
                                 report.fault.find(feed::kManifestName) != std::string::npos
                             ? std::string()
                             : About(report)) +
                        report.fault,
                    kExitFeedRefused);
      case FeedOutcome::kFetchFailed:
        // The fault's words name the client's own (detail) in brackets.
        return Fail("cannot fetch the feed: " + About(report) + feed::FetchFaultText(report.fetch),
                    kExitFeedUnreachable);
      case FeedOutcome::kInstallFailed: {
        // The missing folder comes first, as it has its own words. Otherwise the report's fault is
        // preferred, and the install step's detail serves only when that fault is empty.
        const std::string why = report.install.fault == feed::InstallFault::kNoStore
                                    ? "no folder for this user's data (HOME is not set)"
                                : report.fault.empty() ? report.install.detail
                                                       : report.fault;
        return Fail("cannot store the downloaded set in " + PathText(feed::CurrentStoreRoot()) +
                        ": " + why + "; the set in use is unchanged",
                    kExitFeedInstallFailed);
      }
      case FeedOutcome::kStopped:
        return Fail("stopped by Ctrl-C or a termination request; nothing was installed",
                    kExitInterrupted);
      case FeedOutcome::kNotConfigured:
        // Goes on to the return after the switch, which also ends the function for a value that no
        // case lists.
        break;
    }
    return Fail("no feed is configured: " + (report.fault.empty() ? std::string("no address or key")
                                                                  : report.fault),
                kExitNoFeed);
  }

  static std::string About(const FeedReport& report) {
    return report.file.empty() ? std::string() : report.file + ": ";
  }

  static std::string Published(const FeedReport& report) {
    if (!report.offered || report.offered->published.empty()) return {};
    return " (published " + report.offered->published + ")";
  }

  // These words are the event's "outcome" values, so scripts that read the JSON depend on them.
  // There is no default label, which lets a compiler that warns about unhandled enumerators point
  // out a new outcome missing here.
  static const char* OutcomeWord(FeedOutcome outcome) {
    switch (outcome) {
      case FeedOutcome::kNotConfigured: return "not_configured";
      case FeedOutcome::kUpToDate: return "up_to_date";
      case FeedOutcome::kRollbackRefused: return "rollback_refused";
      case FeedOutcome::kNewerAvailable: return "newer_available";
      case FeedOutcome::kNeedsNewerProgram: return "needs_newer_program";
      case FeedOutcome::kInstalled: return "installed";
      case FeedOutcome::kFetchFailed: return "fetch_failed";
      case FeedOutcome::kRefused: return "refused";
      case FeedOutcome::kInstallFailed: return "install_failed";
      case FeedOutcome::kStopped: return "stopped";
    }
    return "unknown";
  }

  // No network: the set in use and where it came from, the feed setting,
  // and the sets the store holds.
  int Status() {
    const std::filesystem::path root = feed::CurrentStoreRoot();
    std::vector<std::uint64_t> stored;
    // An empty root means there is no user data folder, so no store is opened; the event then
    // lists [] and the text says "none".
    if (!root.empty()) stored = feed::FeedStore(root).Sequences();
    nlohmann::json event = {{"event", "feed_status"},
                            {"in_use", SetEvent(inUse_)},
                            {"shipped_sequence", feed::ShippedSequence()},
                            {"url", settings_.url},
                            {"key_set", settings_.key.has_value()},
                            {"store", PathText(root)},
                            {"stored", stored},
                            {"program_version", std::string(feed::ProgramVersion())}};
    output_.Event(event);
    output_.Result("In use:   " + SetText(inUse_));
    output_.Result("Folder:   " + PathText(inUse_.folder));
    if (!inUse_.shipped) output_.Result("Source:   " + inUse_.source);
    output_.Result("Shipped:  set " + std::to_string(feed::ShippedSequence()));
    output_.Result("Feed:     " + (settings_.url.empty() ? std::string("none configured")
                                                         : settings_.url) +
                   (settings_.key ? "" : " (no valid key set; downloaded sets are not used)"));
    // Sequences 3 and 7 are joined as "3, 7"; an empty store leaves the brackets out altogether.
    std::string sets;
    for (const std::uint64_t sequence : stored) {
      sets += (sets.empty() ? "" : ", ") + std::to_string(sequence);
    }
    output_.Result("Store:    " + (root.empty() ? std::string("none (no user data folder)")
                                                : PathText(root)) +
                   (sets.empty() ? "" : " (sets " + sets + ")"));
    return kExitDone;
  }

  const FeedCommandOptions& options_;
  Output& output_;
  const std::atomic<bool>& stop_;
  feed::FeedSettings settings_;
  const feed::DataSet inUse_;
  int slot_ = 0;
};

}  // namespace

int RunFeedCommand(const FeedCommandOptions& options, const std::filesystem::path& shippedFolder,
                   Output& output, const std::atomic<bool>& stop) {
  // The command keeps references to options, output and stop. As a temporary it ends with this
  // statement, well before the caller's objects do.
  return FeedCommand(options, shippedFolder, output, stop).Run();
}

}  // namespace veltaro::cli
