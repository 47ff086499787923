// CAboutDlg: the about box, dialog template 100, shown modally. OK, Escape
// and the close box end it.
#pragma once

#include <windows.h>

namespace veltaro {

class CAboutDlg {
 public:
  explicit CAboutDlg(HWND parent) : parent_(parent) {}
  INT_PTR DoModal();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND parent_;
};

}  // namespace veltaro
