// CVeltaroPCLinkDlg: the main window on Qt. It builds the controls of
// dialog template 102 from the control table, lays them out over the
// background picture, draws the presenter's WindowState, forwards the
// operator's input and its timers as intents, runs the upload job on a
// worker thread and brings its reports back to the window's thread.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPixmap>

class QMenu;

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "base/executable_dir.h"
#include "core/session.h"
#include "presenter/main_window_presenter.h"
#include "presenter/worker_thread.h"

namespace veltaro {

// The about item of the window menu, and the item that checks the release
// feed beside it.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int IDM_FEEDCHECK = 0x0020;
// The window's timers: poll timer 1, and the one-shot pause after a
// completed upload.
inline constexpr int kPauseTimerId = 2;

class CVeltaroPCLinkDlg : public QDialog, private WindowHost {
  Q_OBJECT

 public:
  // How message boxes are shown. The default shows a modal QMessageBox owned
  // by the window; tests put their own here.
  using MessagePresenter = std::function<void(const QString& text, const QString& caption,
                                              MessageIcon icon)>;
  // How Yes/No questions are asked; true for Yes. The default shows a modal
  // QMessageBox with Yes and No.
  using QuestionPresenter = std::function<bool(const QString& text, const QString& caption)>;

  // `exeDir`: where the catalogue and the Firmware folder are. No feed item.
  explicit CVeltaroPCLinkDlg(PortBackend& ports,
                             const std::filesystem::path& exeDir = ExecutableDirectory(),
                             QWidget* parent = nullptr);
  // `dataFolder`: the catalogue and the Firmware folder of the set in use;
  // `feed`: the "Check for firmware updates…" item's client (none: no item).
  CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& dataFolder,
                    std::shared_ptr<FeedClient> feed, QWidget* parent = nullptr);
  // Waits for the upload job's thread.
  ~CVeltaroPCLinkDlg() override;

  // Runs the window modally: the start sequence, then the dialog's own loop.
  // Ends at once, without layout or tick, when the catalogue cannot be opened.
  int DoModal();
  // The start sequence; false (after its box) when the catalogue could not
  // be opened.
  bool OnInitDialog();
  void OnTimer(int timerId);
  // Window-menu commands; IDM_ABOUTBOX opens the about box, IDM_FEEDCHECK
  // checks the release feed.
  void OnSysCommand(int commandId);
  // The context menu as it would open now (the window menu's items).
  QMenu* BuildContextMenu();

  void SetMessagePresenter(MessagePresenter presenter) { messages_ = std::move(presenter); }
  void SetQuestionPresenter(QuestionPresenter presenter) { questions_ = std::move(presenter); }

  MainWindowPresenter& presenter() { return presenter_; }
  Session& session() { return session_; }
  QWidget* Item(int controlId) const;
  bool TimerRunning(int timerId) const;
  // Returns once the last upload job's thread has ended.
  void WaitForWorker() { worker_.Wait(); }
  bool workerBusy() const { return worker_.busy(); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;

 private:
  // WindowHost
  void StateChanged() override;
  void Post(std::function<void()> call) override;
  void RunJob(std::function<void()> job) override { worker_.Run(std::move(job)); }

  void CreateControls();
  void ApplyLayout();
  void Draw(const WindowState& state);
  // Shows the state's box if it is still the one with `serial` and was not
  // shown yet; BoxClosed once the operator closed it.
  void ShowBox(unsigned serial);
  void SetTimer(int timerId, const TimerState& timer, const TimerState& drawn);
  const QPixmap& Picture(int bitmapId);

  QIcon appIcon;
  QFont labelFont;
  QFont comboFont;
  QPixmap background;

  Session session_;
  MainWindowPresenter presenter_;
  WindowState drawn_;
  bool laidOut_ = false;
  bool ended_ = false;
  unsigned boxQueued_ = 0;  // serial of the last box queued to be shown
  unsigned boxShown_ = 0;   // serial of the last box shown
  std::map<int, class QTimer*> timers_;
  std::map<int, QPixmap> pictures_;  // kept while the window lives
  MessagePresenter messages_;
  QuestionPresenter questions_;
  WorkerThread worker_;  // last: it waits for the job before the rest goes
};

}  // namespace veltaro
