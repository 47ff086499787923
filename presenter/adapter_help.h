// What the window says about an adapter that is plugged in but cannot be
// used: the reason and what to do, in the words of diagnostics/. It
// follows the findings of the ticks that list the ports: the advice for a
// port that refuses to open stays while that port refuses; an adapter
// without a port (no driver bound to it) is told while it stays so; an
// adapter port that opens, or no adapter at all, leaves nothing to say.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace veltaro {

class AdapterHelp {
 public:
  // The text after a tick that listed the ports. `told`: the refusals that
  // tick told for the first time since their port appeared, whose
  // advice is worded again (who holds a port may have changed). Advice is
  // worded only then, or when the findings change: the words may look
  // through every process.
  const std::u16string& Follow(const AdapterFindings& findings,
                               const std::vector<PortRefusal>& told);
  const std::u16string& text() const { return text_; }

 private:
  std::optional<PortRefusal> refusal_;  // the refusal worded in text_
  std::vector<UsbId> withoutPort_;      // the adapters worded in text_
  std::u16string text_;
};

}  // namespace veltaro
