// CVeltaroPCLinkDlg: the main window. A thin Qt shell over LinkController:
// it builds the controls of dialog template 102 in template order, lays them
// out over the background picture, forwards ticks of poll timer 1 and the
// button clicks to the controller, and carries out on its own thread what
// the controller and the upload worker ask of the window.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <functional>
#include <filesystem>
#include <map>
#include <memory>

#include "ui/dialog_view.h"
#include "controller/link_controller.h"

class QComboBox;
class QLabel;
class QTimer;

namespace veltaro {

class CxSkinButton;

// The about item of the window menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;

class CVeltaroPCLinkDlg : public QDialog, public DialogView {
  Q_OBJECT

 public:
  // How message boxes are shown. The default shows a modal QMessageBox owned
  // by the window; tests put their own here.
  using MessagePresenter = std::function<void(const QString& text, const QString& caption,
                                              MessageIcon icon)>;

  explicit CVeltaroPCLinkDlg(PortBackend& ports, QWidget* parent = nullptr);
  // Waits for a running upload (its message boxes still work), then shuts
  // the controller down.
  ~CVeltaroPCLinkDlg() override;

  // Runs the window modally: the start sequence, then the dialog's own loop.
  // Ends at once, without layout or tick, when the catalogue cannot be opened.
  int DoModal();

  // The start sequence; false when the catalogue could not be opened.
  bool OnInitDialog();
  void ApplyLayout();
  void OnTimer(int timerId);
  // Window-menu commands; IDM_ABOUTBOX opens the about box.
  void OnSysCommand(int commandId);
  QIcon OnQueryDragIcon() const { return appIcon; }

  void SetMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }
  // The executable's folder; the start
  // sequence fills it in unless it was set before.
  void SetExecutableDirectory(const std::filesystem::path& dir) { exeDirOverride_ = dir; }

  LinkController& controller() { return *controller_; }
  QWidget* Item(int controlId) const;
  bool TimerRunning(int timerId) const;

  // ---- DialogView ----
  void SetLampImage(int controlId, int bitmapId) override;
  void SetLabelText(int controlId, const std::u16string& text) override;
  void SetWindowText(int controlId, const std::u16string& text) override;
  void ClearCombo(int controlId) override;
  void AppendComboEntry(int controlId, const std::u16string& text) override;
  void SelectComboEntry(int controlId, int index) override;
  int ComboSelection(int controlId) const override;
  int ComboCount(int controlId) const override;
  std::u16string ComboEntry(int controlId, int index) const override;
  void SetStatusText(const std::u16string& text) override;
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override;
  void StartPollTimer(int periodMs) override;
  void StopPollTimer() override;
  void WorkerFinished() override;
  void Pause(int milliseconds) override;
  std::u16string ApplicationName() const override;

  // Window timers by id, as the window's own: SetTimer replaces a running
  // timer of the same id.
  void SetTimer(int timerId, int periodMs);
  void KillTimer(int timerId);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;

 private:
  void CreateControls();
  QComboBox* Combo(int controlId) const;
  QLabel* Label(int controlId) const;
  const QPixmap& Picture(int bitmapId);
  // Runs `call` on the window's thread: at once when already there, else
  // queued behind what the window has to do.
  void OnWindowThread(std::function<void()> call);

  QIcon appIcon;
  QFont labelFont;
  QFont comboFont;
  QPixmap background;
  QComboBox* modelCombo = nullptr;
  QComboBox* firmwareCombo = nullptr;
  CxSkinButton* selectButton = nullptr;
  CxSkinButton* updateButton = nullptr;
  CxSkinButton* escRadio = nullptr;
  CxSkinButton* boxRadio = nullptr;

  std::unique_ptr<LinkController> controller_;
  std::map<int, QTimer*> timers_;
  std::map<int, QPixmap> pictures_;  // kept while the window lives
  MessagePresenter presenter_;
  std::filesystem::path exeDirOverride_;
  bool closePending_ = false;  // close asked for while an upload ran
};

}  // namespace veltaro
