/*
 * Shows the about box and waits: DoModal returns once DialogProc has ended the dialog, with the id
 * of the command that ended it.
 */
#include "win32/about_dialog.h"

#include "ui/resource_ids.h"

namespace veltaro {

INT_PTR CAboutDlg::DoModal() {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogAbout), parent_,
                         DialogProc, 0);
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      // TRUE leaves the initial focus to the dialog manager.
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace veltaro
