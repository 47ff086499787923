// The icon a message box of the main window carries: the error icon for
// refusals and catalogue errors, none for an upload that failed after the
// poll timer was stopped.
#pragma once

namespace veltaro {

enum class MessageIcon { kNone, kError };

}  // namespace veltaro
