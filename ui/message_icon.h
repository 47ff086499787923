// The icon a message box of the main window carries: the error icon for
// refusals and catalogue errors, none for an upload that failed after the
// poll timer was stopped, the information icon for news that is no fault
// (the firmware list is up to date, a new one is in use), the question
// icon for a box that asks Yes or No.
#pragma once

namespace veltaro {

enum class MessageIcon { kNone, kError, kInformation, kQuestion };

}  // namespace veltaro
