/*
 * Turns a FeedReport into the sentences the window shows, without keeping any state.
 * FeedOutcomeText picks the sentence by outcome and hands a newer set on to FeedQuestionText; the
 * helpers above them build the fragments both share. Fragments carry no closing full stop, because
 * the sentence around them adds it, and an optional fragment is empty when the report has nothing
 * to say.
 */
#include "presenter/release_feed/feed_texts.h"

#include "base/text.h"

namespace veltaro {
namespace {

constexpr char16_t kSetInUseStays[] = u"Nothing was installed; the firmware list in use stays.";

std::u16string Number(std::uint64_t value) { return ToUtf16(std::to_string(value)); }

// "set 7 (published 2026-12-01)", or "set 7" when the date is unknown.
std::u16string SetName(const feed::FeedReport& report) {
  // The manifest is optional in the report; this wording fits the same sentences as a numbered
  // set, so callers need no check of their own.
  if (!report.offered) return u"a new set";
  std::u16string name = u"set " + Number(report.offered->sequence);
  if (!report.offered->published.empty()) {
    name += u" (published " + ToUtf16(report.offered->published) + u")";
  }
  return name;
}

std::u16string List(const std::vector<std::u16string>& names) {
  std::u16string out;
  // The separator depends on what has been written so far, so two names give "A, B" and a single
  // one stands without a comma.
  for (const std::u16string& name : names) out += (out.empty() ? u"" : u", ") + name;
  return out;
}

// The file a fault is about, as " (Firmware/A.eup)"; nothing when none.
std::u16string AboutFile(const feed::FeedReport& report) {
  // The leading space belongs to the fragment: callers append it straight after a word, and no
  // stray space is left when there is no file.
  return report.file.empty() ? std::u16string() : u" (" + ToUtf16(report.file) + u")";
}

std::u16string InstallFaultText(const feed::FeedReport& report) {
  // The report's own fault text takes precedence; the install fault is consulted only when that
  // text is empty.
  if (!report.fault.empty()) return ToUtf16(report.fault);
  switch (report.install.fault) {
    case feed::InstallFault::kNoStore:
      return u"there is no folder for this user's data";
    case feed::InstallFault::kWriteFailed:
      return u"the files could not be written" +
             (report.install.detail.empty() ? std::u16string()
                                            : u": " + ToUtf16(report.install.detail));
    case feed::InstallFault::kAlreadyThere:
      return u"another program installed the same set meanwhile";
    case feed::InstallFault::kNone:
      break;
  }
  // Reached for kNone, so the sentence in FeedOutcomeText still gets a reason after its colon.
  return u"the store could not be written";
}

}  // namespace

std::u16string FeedQuestionText(const feed::FeedReport& report) {
  std::u16string text = u"A new firmware list is available: " + SetName(report) + u".\n\n";
  if (report.changes.empty()) {
    text += u"It changes no model's firmware files.\n";
  }
  for (const feed::ModelChange& change : report.changes) {
    text += change.model + u":";
    if (!change.added.empty()) text += u" adds " + List(change.added);
    // The semicolon appears only between two non-empty halves, as in "M: adds A, B; removes C".
    if (!change.added.empty() && !change.removed.empty()) text += u";";
    if (!change.removed.empty()) text += u" removes " + List(change.removed);
    text += u"\n";
  }
  return text + u"\nDownload and install it now?";
}

std::u16string FeedOutcomeText(const feed::FeedReport& report) {
  switch (report.outcome) {
    case feed::FeedOutcome::kNotConfigured:
      return u"Firmware updates cannot be checked: no valid feed key is set.";
    case feed::FeedOutcome::kUpToDate:
      return u"The firmware list is up to date (set " + Number(report.sequenceInUse) + u").";
    case feed::FeedOutcome::kRollbackRefused:
      return u"The update feed offers " + SetName(report) +
             u", which is older than the firmware list in use (set " +
             Number(report.sequenceInUse) + u"). An older list is never installed. " + kSetInUseStays;
    case feed::FeedOutcome::kNewerAvailable:
      return FeedQuestionText(report);
    case feed::FeedOutcome::kNeedsNewerProgram:
      return u"The update feed offers " + SetName(report) + u", which needs PC Link " +
             ToUtf16(report.offered ? report.offered->minimumProgramVersion : std::string()) +
             u" or newer; this is PC Link " + ToUtf16(feed::ProgramVersion()) +
             u". Install a newer PC Link to get it. " + kSetInUseStays;
    case feed::FeedOutcome::kInstalled:
      return u"The firmware list " + SetName(report) + u" is now in use.";
    case feed::FeedOutcome::kFetchFailed:
      return u"The update could not be downloaded" + AboutFile(report) + u": " +
             ToUtf16(feed::FetchFaultText(report.fetch)) + u". " + kSetInUseStays;
    case feed::FeedOutcome::kRefused:
      return u"The downloaded update was refused" + AboutFile(report) + u": " +
             ToUtf16(report.fault) + u". " + kSetInUseStays;
    case feed::FeedOutcome::kInstallFailed:
      return u"The update could not be installed: " + InstallFaultText(report) + u". " +
             kSetInUseStays;
    case feed::FeedOutcome::kStopped:
      break;
  }
  // An empty text means there is nothing to show; kStopped ends here.
  return {};
}

}  // namespace veltaro
