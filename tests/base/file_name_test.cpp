// Names that become paths: one table of names, the same answers on Linux
// and on Windows (where this program runs under Wine), and the joined
// path's check against its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file_name.h"
#include "base/text.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;

struct NameRow {
  std::u16string name;
  bool plain;
};

const NameRow kNames[] = {
    // Plain names, also with dots, spaces and characters outside ASCII.
    {u"Tempest60A_V1_0", true},
    {u"Tempest60A_V1_0.eup", true},
    {u".hidden", true},
    {u"a..b", true},
    {u" leading space", true},
    {u"Caf\u00e9 Cr\u00e8me", true},
    {u"\u706B\u82B1", true},
    {u"\U0001F697", true},  // a pair of surrogates: one character
    // Names of a device only when they are the whole stem.
    {u"CONSOLE", true},
    {u"NULL.txt", true},
    {u"COM10", true},
    {u"LPT", true},
    {u"COM\u2074", true},  // superscript four is no digit to Windows
    {u"xNUL", true},
    {u"CON_1.eup", true},
    // Empty, dot names.
    {u"", false},
    {u".", false},
    {u"..", false},
    // Separators of either kind, drives and streams.
    {u"../ProductData", false},
    {u"sub/Image", false},
    {u"/etc/passwd", false},
    {u"..\\Image", false},
    {u"sub\\Image", false},
    {u"C:outside", false},
    {u"C:\\outside", false},
    {u"Image:stream", false},
    {u"Image.eup::$DATA", false},
    {u"\\\\server\\share\\x", false},
    // Characters Windows reserves in names.
    {u"a<b", false},
    {u"a>b", false},
    {u"a\"b", false},
    {u"a|b", false},
    {u"a?b", false},
    {u"a*", false},
    // NUL and the other control characters; half a surrogate pair.
    {std::u16string(u"Image\0.txt", 10), false},
    {u"Image\u0001", false},
    {u"Line\nBreak", false},
    {u"Tab\there", false},
    {u"Del\u007F", false},
    {u"C1\u0085", false},
    {u"Half\xD83D", false},
    {u"\xDE97Low", false},
    // A trailing dot or space, which Windows drops.
    {u"Image.", false},
    {u"Image ", false},
    {u"...", false},
    {u"Image. .", false},
    // Reserved device names, in any case, with an extension, with spaces.
    {u"CON", false},
    {u"con", false},
    {u"Prn", false},
    {u"AUX", false},
    {u"NUL", false},
    {u"NUL.txt", false},
    {u"nul.tar.gz", false},
    {u"NUL .eup", false},
    {u"CONIN$", false},
    {u"conout$.eup", false},
    {u"COM1", false},
    {u"com9.eup", false},
    {u"COM0", false},
    {u"LPT1", false},
    {u"lpt9.xup", false},
    {u"LPT0", false},
    {u"COM\u00B9", false},
    {u"COM\u00B2.eup", false},
    {u"LPT\u00B3", false},
};

TEST(PlainFileName, OneRuleOnEveryPlatform) {
  for (const NameRow& row : kNames) {
    EXPECT_EQ(IsPlainFileName(row.name), row.plain) << ToUtf8(row.name);
  }
}

// The check on the joined path: lexically, element by element.
TEST(PlainFileName, DirectlyInsideItsFolderAfterNormalising) {
  struct Row {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Row rows[] = {
      {"/opt/pc link/Firmware/a.eup", "/opt/pc link/Firmware", true},
      {"/opt/pc link/Firmware/a.eup", "/opt/pc link/Firmware/", true},
      {"/opt/pc link/Firmware/./a.eup", "/opt/pc link/./Firmware", true},
      {"/opt/pc link/Firmware/sub/../a.eup", "/opt/pc link/Firmware", true},
      {"Firmware/a.eup", "Firmware", true},
      {"./Firmware/a.eup", "Firmware", true},
      {"a.eup", "", true},
      {"C:/pc/Firmware/a.eup", "C:/pc/Firmware", true},
      {"/opt/pc link/Firmware/../a.eup", "/opt/pc link/Firmware", false},
      {"/opt/pc link/Firmware/sub/a.eup", "/opt/pc link/Firmware", false},
      {"/opt/pc link/Firmware", "/opt/pc link/Firmware", false},
      {"/opt/pc link/Firmware/", "/opt/pc link/Firmware", false},
      {"/opt/pc link/Firmware/.", "/opt/pc link/Firmware", false},
      {"/opt/pc link/Other/a.eup", "/opt/pc link/Firmware", false},
      {"/etc/passwd", "/opt/pc link/Firmware", false},
      {"..", "", false},
      {"../a.eup", "", false},
      {"C:outside.eup", "C:/pc/Firmware", false},
      {"D:/pc/Firmware/a.eup", "C:/pc/Firmware", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsDirectlyInside(row.path, row.folder), row.inside) << row.path << " in " << row.folder;
  }
}

TEST(PlainFileName, JoinedOnlyWhenPlainAndInside) {
  const fs::path folder = fs::path("pc link") / "Firmware";
  for (const NameRow& row : kNames) {
    const std::optional<fs::path> joined = PlainFileInFolder(folder, row.name);
    ASSERT_EQ(joined.has_value(), row.plain) << ToUtf8(row.name);
    if (joined) {
      const std::string utf8 = ToUtf8(row.name);
      EXPECT_EQ(*joined, folder / std::u8string(utf8.begin(), utf8.end()));
      EXPECT_EQ(joined->parent_path(), folder);
    }
  }
}

}  // namespace
}  // namespace veltaro
