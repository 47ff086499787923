// Resource ids for the resource script, as plain macros the resource
// compiler understands. The C++ side names the same resources through
// ui/resource_ids.h and ui/control_ids.h; win32/resource_check.cpp proves
// that both agree.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VELTAROPCLINK_DIALOG 102
#define IDR_MAINFRAME 128

#define IDB_BACKGROUND 130
#define IDB_SELECT 144
#define IDB_SELECT_OVER 145
#define IDB_UPDATE 146
#define IDB_UPDATE_OVER 147
#define IDB_LAMP_RED_SMALL 149
#define IDB_RADIO_ESC 150
#define IDB_RADIO_ESC_CHECKED 151
#define IDB_RADIO_BOX 152
#define IDB_RADIO_BOX_CHECKED 153
#define IDB_LAMP_GREEN 154
#define IDB_LAMP_RED 155

#define IDC_MODEL_COMBO 1000
#define IDC_FIRMWARE_COMBO 1001
#define IDC_VERSION_LABEL 1002
#define IDC_STATUS_LINE 1003
#define IDC_SELECT_BUTTON 1005
#define IDC_UPDATE_BUTTON 1006
#define IDC_ADAPTER_LIGHT 1007
#define IDC_DEVICE_LIGHT 1008
#define IDC_ESC_RADIO 1009
#define IDC_BOX_RADIO 1010
#define IDC_MODEL_LABEL 1011
#define IDC_FIRMWARE_LABEL 1012

#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
