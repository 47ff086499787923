// What the presenter needs of the front end it runs in. A front end
// implements these four calls and forwards its input as intents; it draws
// WindowState and runs the two timers the state describes.
//
// Boxes are part of the state (WindowState::box). A box whose `question`
// is set asks Yes or No: the front end shows it with those two buttons
// and reports the answer with MainWindowPresenter::BoxClosed(bool yes);
// every other box has OK and is reported with BoxClosed().
#pragma once

#include <functional>

namespace veltaro {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The window state changed: draw it. Called on the UI thread, once at the
  // end of each intent that changed something. A box in the state is shown
  // after this call has returned (posted), never from inside it.
  virtual void StateChanged() = 0;

  // Runs `call` on the UI thread, later: never before Post has returned.
  // Called from the upload job (a worker thread on the desktop). A call
  // that arrives after the window has gone is dropped.
  virtual void Post(std::function<void()> call) = 0;

  // Runs `job` where it may block for the length of an upload without
  // stopping the window: a worker thread on the desktop (WorkerThread), or
  // the page's own thread in a browser, whose blocking reads suspend.
  // The presenter runs one job at a time.
  virtual void RunJob(std::function<void()> job) = 0;
};

}  // namespace veltaro
