// The main window as a value: what every control shows, which timers run
// and which message box is up. The presenter changes it; a front end draws
// it and nothing else, so a window on any toolkit shows the same thing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/session.h"
#include "ui/control_layout.h"
#include "ui/message_icon.h"
#include "ui/resource_ids.h"

namespace veltaro {

// A label whose text is written as hide, set, show. `writes` counts the
// writes: writing the same text again is shown again (hidden and shown), so
// a front end compares `writes`, not the text.
struct ShownText {
  std::u16string text;
  unsigned writes = 0;
  bool operator==(const ShownText&) const = default;
};

// A drop-down list without edit field: it shows only its selected entry.
struct ComboState {
  std::vector<std::u16string> entries;
  int selected = kNoSelection;
  std::u16string windowText;  // kept by the control, never shown
  bool operator==(const ComboState&) const = default;

  // The selected entry's text; empty when none is selected.
  std::u16string SelectedText() const {
    return selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[selected]
                                                                         : std::u16string();
  }
};

// A window timer. `starts` counts the starts: a start while it runs begins
// its period again, so a front end restarts its timer when `starts` changes.
struct TimerState {
  bool running = false;
  int periodMs = 0;
  unsigned starts = 0;
  bool operator==(const TimerState&) const = default;
};

// A modal message box owned by the main window, with an OK button, or with
// Yes and No when it is a question. `serial` tells one box from the next,
// also when they read the same.
struct MessageBoxState {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon = MessageIcon::kNone;
  unsigned serial = 0;
  // Asks Yes or No: the front end tells the answer with BoxClosed(yes);
  // a question closed any other way (Escape, the close box) is a No.
  bool question = false;
  bool operator==(const MessageBoxState&) const = default;
};

struct WindowState {
  // The catalogue opened: lay the window out and show it. Stays false after
  // a failed start, which shows its box and then ends.
  bool started = false;
  // The window is to end now (closed, or its start failed and the box was
  // closed); the program ends with it.
  bool ended = false;

  // Lamps, as the bitmap ids they show.
  int adapterLamp = ControlOf(kAdapterLight).picture;
  int deviceLamp = ControlOf(kDeviceLight).picture;
  // Why the adapter cannot be used although it is plugged in, and what to
  // do about it (a port the user may not open, one another program holds,
  // an adapter without a driver); empty when there is nothing to say. The
  // window's fixed texts have no place for it: a front end shows it beside
  // them, on the adapter lamp (a tooltip) or above the window.
  std::u16string adapterHelp;

  ShownText modelLabel{ControlOf(kModelLabel).text};
  ShownText firmwareLabel{ControlOf(kFirmwareLabel).text};
  ShownText statusLine{ControlOf(kStatusLine).text};

  ComboState modelCombo;
  ComboState firmwareCombo;

  // The radio shown checked: the kind the operator chose last (also while
  // the switch waits for an upload to end).
  DeviceKind checkedRadio = DeviceKind::kNone;

  // Poll timer 1: each expiry is a Tick().
  TimerState pollTimer;
  // The one-shot pause after a completed upload: its expiry is
  // PauseElapsed(); a front end stops it after it fired once.
  TimerState pauseTimer;

  // The window menu's "Check for firmware updates…" item: shown only when
  // a feed address is configured; disabled while an upload or a check of
  // the feed runs (the intent does nothing then either).
  bool feedItemShown = false;
  bool feedItemEnabled = false;

  // The box to show now; a front end shows it once per serial, after the
  // intent that raised it has returned, and calls BoxClosed() when the
  // operator has closed it.
  std::optional<MessageBoxState> box;

  // Adapter ports that refused to open, each told once per plug-in, oldest
  // first; the window's fixed texts have no place for them, so a front end
  // may say them elsewhere (the Qt window on standard error).
  std::vector<PortRefusal> portRefusals;

  bool operator==(const WindowState&) const = default;
};

}  // namespace veltaro
