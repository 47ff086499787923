// Numeric ids of the program's resources: dialog templates, pictures, the
// application icon and the string table. Plain C++ so that code without Qt
// (the presenter) can name resources too; resources/resource_table.h turns
// an id into the resource itself.
#pragma once

namespace veltaro {

// Dialog templates.
inline constexpr int kDialogAbout = 100;
inline constexpr int kDialogMain = 102;

// The application icon (16, 24, 32, 48 and 256 pixels).
inline constexpr int kIconApp = 128;

// Pictures.
inline constexpr int kBitmapBackground = 130;      // 833 x 462, 32 bits per pixel
inline constexpr int kBitmapSelect = 144;          // 91 x 31
inline constexpr int kBitmapSelectOver = 145;      // 91 x 31
inline constexpr int kBitmapUpdate = 146;          // 91 x 34
inline constexpr int kBitmapUpdateOver = 147;      // 91 x 34
inline constexpr int kBitmapLampRedSmall = 149;    // 32 x 32
inline constexpr int kBitmapRadioEsc = 150;        // 155 x 38, unchecked
inline constexpr int kBitmapRadioEscChecked = 151; // 155 x 38
inline constexpr int kBitmapRadioBox = 152;        // 155 x 35, unchecked
inline constexpr int kBitmapRadioBoxChecked = 153; // 155 x 35
inline constexpr int kBitmapLampGreen = 154;       // 32 x 33
inline constexpr int kBitmapLampRed = 155;         // 32 x 33

// Every picture id, in ascending order.
inline constexpr int kBitmapIds[] = {
    kBitmapBackground, kBitmapSelect,      kBitmapSelectOver,      kBitmapUpdate,
    kBitmapUpdateOver, kBitmapLampRedSmall, kBitmapRadioEsc,       kBitmapRadioEscChecked,
    kBitmapRadioBox,   kBitmapRadioBoxChecked, kBitmapLampGreen,   kBitmapLampRed,
};

// The sizes, in pixels, that the application icon comes in.
inline constexpr int kIconAppSizes[] = {16, 24, 32, 48, 256};

// String table: the about item of the window menu, and the item that
// checks the release feed beside it.
inline constexpr int kStringAboutItem = 101;
inline constexpr int kStringFeedItem = 103;

// The feed item's text, kept here once: the Qt window's string table
// (resources/resource_table.cpp) and the Win32 resource script (written by
// tools/make_resource_script) both take it from here.
inline constexpr char16_t kFeedItemText[] = u"Check for firmware updates\u2026";

}  // namespace veltaro
