/*
 * Words one cached text from a tick's findings, a refusing port taking precedence over adapters
 * without a port. At most one of refusal_ and withoutPort_ is set, and it marks what text_ was
 * worded for.
 */
#include "presenter/adapter_help.h"

#include <algorithm>

#include "base/os_error.h"
#include "base/text.h"
#include "diagnostics/port_access.h"

namespace veltaro {
namespace {

// The advice for a refusal; for an error the advice has no words for, the
// system's own words for it.
std::u16string RefusalText(const PortRefusal& refusal) {
  const std::string advice = PortAccessAdvice(refusal.portName, refusal.osError);
  if (!advice.empty()) return ToUtf16(advice);
  return refusal.portName + u" cannot be opened: " + ToUtf16(OsErrorText(refusal.osError)) + u".";
}

}  // namespace

const std::u16string& AdapterHelp::Follow(const AdapterFindings& findings,
                                          const std::vector<PortRefusal>& told) {
  if (!findings.refusing.empty()) {
    const PortRefusal& refusal = findings.refusing.front();
    const bool fresh = std::find(told.begin(), told.end(), refusal) != told.end();
    // An empty refusal_ differs from every refusal, so the first one is worded even when `told`
    // lacks it.
    if (fresh || refusal_ != refusal) {
      refusal_ = refusal;
      withoutPort_.clear();
      text_ = RefusalText(refusal);
    }
  } else if (!findings.withoutPort.empty()) {
    if (refusal_ || withoutPort_ != findings.withoutPort) {
      refusal_.reset();
      withoutPort_ = findings.withoutPort;
      text_ = ToUtf16(PortlessAdapterAdvice(withoutPort_));
    }
  } else {
    // With both keys forgotten, the same finding is worded anew if it comes back.
    refusal_.reset();
    withoutPort_.clear();
    text_.clear();
  }
  return text_;
}

}  // namespace veltaro
