// The resource script and the C++ code name the same resources.
#include "win32/resource.h"

#include "ui/control_ids.h"
#include "ui/resource_ids.h"

namespace veltaro {

// Compares each macro with its C++ constant during compilation, so a mismatch stops the build and
// a match adds nothing to the program. An id changed on one side must be changed on the other too.
static_assert(IDD_ABOUTBOX == kDialogAbout && IDD_VELTAROPCLINK_DIALOG == kDialogMain);
static_assert(IDS_ABOUTBOX == kStringAboutItem && IDR_MAINFRAME == kIconApp);
// One unequal pair fails the whole chain: renumbering IDB_SELECT from 144 to 148 while
// kBitmapSelect stays 144 breaks the build.
static_assert(IDB_BACKGROUND == kBitmapBackground && IDB_SELECT == kBitmapSelect &&
              IDB_SELECT_OVER == kBitmapSelectOver && IDB_UPDATE == kBitmapUpdate &&
              IDB_UPDATE_OVER == kBitmapUpdateOver && IDB_LAMP_RED_SMALL == kBitmapLampRedSmall &&
              IDB_RADIO_ESC == kBitmapRadioEsc && IDB_RADIO_ESC_CHECKED == kBitmapRadioEscChecked &&
              IDB_RADIO_BOX == kBitmapRadioBox && IDB_RADIO_BOX_CHECKED == kBitmapRadioBoxChecked &&
              IDB_LAMP_GREEN == kBitmapLampGreen && IDB_LAMP_RED == kBitmapLampRed);
// GetDlgItem finds controls by number at run time, so without this check a differing id would
// surface only as a null or wrong window handle. IDM_ABOUTBOX and IDC_STATIC are not compared
// here.
static_assert(IDC_MODEL_COMBO == kModelCombo && IDC_FIRMWARE_COMBO == kFirmwareCombo &&
              IDC_VERSION_LABEL == kVersionLabel && IDC_STATUS_LINE == kStatusLine &&
              IDC_SELECT_BUTTON == kSelectButton && IDC_UPDATE_BUTTON == kUpdateButton &&
              IDC_ADAPTER_LIGHT == kAdapterLight && IDC_DEVICE_LIGHT == kDeviceLight &&
              IDC_ESC_RADIO == kEscRadio && IDC_BOX_RADIO == kBoxRadio &&
              IDC_MODEL_LABEL == kModelLabel && IDC_FIRMWARE_LABEL == kFirmwareLabel);

}  // namespace veltaro
