/*
 * Turns changes of the presenter's state into a log and into due times, then plays those due times
 * back on the virtual clock. StateChanged compares the new state with the last one drawn, and Draw
 * logs the differences and sets or clears the timers' and the box's due times. RunDue delivers one
 * due event back to the presenter, which may change the state and so feed Draw again. Settle and
 * RunUntil loop over RunDue, and only RunUntil moves the clock itself. Attach must come first,
 * because the presenter pointer is used unchecked.
 */
#include "tests/presenter/virtual_window.h"

#include <algorithm>

namespace veltaro::test {

// Encodes each unit on its own in one to three bytes: U+00E9 takes the two-byte branch and gives
// C3 A9.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    const auto c = static_cast<std::uint32_t>(unit);  // the window's texts hold no surrogates
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> Entries(const ComboState& combo) {
  std::vector<std::string> entries;
  for (const std::u16string& entry : combo.entries) entries.push_back(Utf8(entry));
  return entries;
}

void VirtualWindow::StateChanged() {
  const WindowState& now = presenter_->state();
  Draw(drawn_, now);
  // Copied only after Draw, which needs the old state to find the differences.
  drawn_ = now;
  if (onEveryState) onEveryState(now);
}

void VirtualWindow::Draw(const WindowState& before, const WindowState& now) {
  // The order a front end draws in: a box that went, lamps, labels, status
  // line, the pause timer, poll timer 1, a box that came.
  if (before.box && !now.box) Log("box closed");
  if (now.adapterLamp != before.adapterLamp) Log("adapter lamp: " + std::to_string(now.adapterLamp));
  if (now.deviceLamp != before.deviceLamp) Log("device lamp: " + std::to_string(now.deviceLamp));
  if (now.modelLabel.writes != before.modelLabel.writes) Log("model label: " + Utf8(now.modelLabel.text));
  if (now.firmwareLabel.writes != before.firmwareLabel.writes) {
    Log("firmware label: " + Utf8(now.firmwareLabel.text));
  }
  // One entry per write, even when the text stays the same. If the count went from 3 to 5 since
  // the last draw, two entries are made, both with the current text.
  for (unsigned w = before.statusLine.writes; w < now.statusLine.writes; ++w) {
    statusTexts.push_back(now.statusLine.text);
    Log("status: " + Utf8(now.statusLine.text));
  }
  // The start count is compared too, so a restart while running is noticed and renews the due
  // time.
  if (now.pauseTimer.running != before.pauseTimer.running ||
      now.pauseTimer.starts != before.pauseTimer.starts) {
    if (now.pauseTimer.running) {
      Log("pause: start " + std::to_string(now.pauseTimer.periodMs));
      pauseDue_ = Now() + milliseconds(now.pauseTimer.periodMs);
    } else {
      Log("pause: stop");
      pauseDue_.reset();
    }
  }
  if (now.pollTimer.running != before.pollTimer.running ||
      now.pollTimer.starts != before.pollTimer.starts) {
    if (now.pollTimer.running) {
      Log("poll: start " + std::to_string(now.pollTimer.periodMs));
      pollDue_ = Now() + milliseconds(now.pollTimer.periodMs);
    } else {
      Log("poll: stop");
      pollDue_.reset();
    }
  }
  if (now.box && now.box->serial != boxShown_) {
    // Noted before whileBoxUp runs, so a state change made from that callback does not show the
    // same box twice.
    boxShown_ = now.box->serial;
    boxes.push_back(*now.box);
    Log("box: " + Utf8(now.box->text) + " | " + Utf8(now.box->caption) + " | " +
        (now.box->icon == MessageIcon::kError         ? "error"
         : now.box->icon == MessageIcon::kInformation ? "information"
         : now.box->icon == MessageIcon::kQuestion    ? "question"
                                                      : "plain"));
    if (boxOpenFor) {
      boxCloseAt_ = Now() + *boxOpenFor;
    } else {
      boxCloseAt_.reset();
    }
    if (whileBoxUp) whileBoxUp(*now.box);
  }
  if (now.ended && !before.ended) Log("ended");
}

int VirtualWindow::Find(const std::string& entry, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(log.size()); ++i) {
    if (log[static_cast<std::size_t>(i)] == entry) return i;
  }
  return -1;
}

void VirtualWindow::RunJob(std::function<void()> job) {
  Log("job");
  jobs_.push_back(std::move(job));
}

bool VirtualWindow::RunHeldJob() {
  if (jobs_.empty()) return false;
  // Taken off the queue before it runs, so the job may queue another one.
  std::function<void()> job = std::move(jobs_.front());
  jobs_.pop_front();
  ++jobs;
  job();
  return true;
}

// Runs at most one event, in fixed order: posted call, job, box, pause timer, poll timer. Callers
// loop to drain the rest.
bool VirtualWindow::RunDue() {
  if (!posted_.empty()) {
    std::function<void()> call = std::move(posted_.front());
    posted_.pop_front();
    call();
    return true;
  }
  if (!jobsHeld && RunHeldJob()) return true;
  const std::optional<MessageBoxState>& box = presenter_->state().box;
  if (box && box->serial == boxShown_ && boxCloseAt_ && *boxCloseAt_ <= Now()) {
    // Cleared before the call, since closing this box may bring up another whose own closing time
    // must survive.
    boxCloseAt_.reset();
    if (box->question) {
      presenter_->BoxClosed(answerYes);
    } else {
      presenter_->BoxClosed();
    }
    return true;
  }
  if (pauseDue_ && *pauseDue_ <= Now()) {
    pauseDue_.reset();  // one shot
    presenter_->PauseElapsed();
    return true;
  }
  if (pollDue_ && *pollDue_ <= Now()) {
    // The next expiry one period on; one that fell due while a long tick
    // ran is not queued a second time.
    const auto period = milliseconds(presenter_->state().pollTimer.periodMs);
    // With a 300 ms period, a tick due at 300 ms but delivered at 1000 ms moves the next to just
    // after 1000 ms, not to 600 ms. It is set before Tick so that a timer restart or stop inside
    // the tick has the last word.
    pollDue_ = std::max(*pollDue_ + period, Now() + std::chrono::nanoseconds(1));
    ++ticks;
    presenter_->Tick();
    return true;
  }
  return false;
}

void VirtualWindow::Settle() {
  while (true) {
    // Enters RunDue only when a call, job or box is waiting; otherwise it could fire a timer that
    // is already due.
    if (!posted_.empty() || (!jobsHeld && !jobs_.empty())) {
      RunDue();
      continue;
    }
    const std::optional<MessageBoxState>& box = presenter_->state().box;
    if (box && boxCloseAt_ && *boxCloseAt_ <= Now()) {
      RunDue();
      continue;
    }
    return;
  }
}

bool VirtualWindow::RunUntil(const std::function<bool()>& done, milliseconds limit) {
  const auto end = Now() + limit;
  while (true) {
    while (RunDue()) {
      if (done()) return true;
    }
    if (done()) return true;
    std::optional<std::chrono::nanoseconds> next;
    for (const auto& due : {pollDue_, pauseDue_, boxCloseAt_}) {
      if (due && (!next || *due < *next)) next = due;
    }
    // An event due exactly at the end still runs, so 3000 ms from the start of a 300 ms timer
    // gives ten ticks.
    if (!next || *next > end) {
      // Uses up the remaining time, so the full limit passes even when nothing is due.
      if (Now() < end) clock_.Advance(end - Now());
      return done();
    }
    if (*next > Now()) clock_.Advance(*next - Now());
  }
}

void VirtualWindow::RunFor(milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

void PresenterTest::Pick(bool model, const std::u16string& text) {
  const ComboState& combo = model ? shown().modelCombo : shown().firmwareCombo;
  const auto it = std::find(combo.entries.begin(), combo.entries.end(), text);
  // A missing entry fails the test and leaves Pick here, so the presenter never gets an index past
  // the list.
  ASSERT_NE(it, combo.entries.end()) << Utf8(text);
  const int index = static_cast<int>(it - combo.entries.begin());
  if (model) {
    presenter.SelectModelEntry(index);
  } else {
    presenter.SelectFirmwareEntry(index);
  }
}

}  // namespace veltaro::test
