// CAboutDlg: the about box (dialog template 100), opened from the window menu.
#pragma once

#include <QDialog>

namespace veltaro {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace veltaro
