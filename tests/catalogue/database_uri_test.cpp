// How a Windows path reads in the catalogue's read-only URI. The conversion
// is plain text work, so these rows run on every platform; each platform's
// own file checks the whole URI of its native paths.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/database_file.h"

namespace veltaro {
namespace {

struct WindowsUriRow {
  const char16_t* path;
  const char16_t* uriPath;
};

const WindowsUriRow kWindowsUriRows[] = {
    {u"C:\\Program Files\\Veltaro\\ProductData.db", u"/C:/Program Files/Veltaro/ProductData.db"},
    {u"c:/x/ProductData.db", u"/c:/x/ProductData.db"},
    {u"\\\\server\\share\\Veltaro\\ProductData.db", u"//server/share/Veltaro/ProductData.db"},
    {u"//server/share/ProductData.db", u"//server/share/ProductData.db"},
    {u"\\\\?\\C:\\Veltaro\\ProductData.db", u"/C:/Veltaro/ProductData.db"},
    {u"\\??\\D:\\x\\ProductData.db", u"/D:/x/ProductData.db"},
    {u"\\\\?\\UNC\\server\\share\\ProductData.db", u"//server/share/ProductData.db"},
    {u"\\\\?\\unc\\server\\share\\ProductData.db", u"//server/share/ProductData.db"},
    {u"\\\\?\\UNCLE\\x", u"UNCLE/x"},
    {u"Veltaro\\ProductData.db", u"Veltaro/ProductData.db"},
    {u"\\\\Prüfstand\\测试\\Ωmega\\ProductData.db", u"//Prüfstand/测试/Ωmega/ProductData.db"},
    {u"", u""},
};

TEST(WindowsUriPath, EveryFormOfAWindowsPath) {
  for (const WindowsUriRow& row : kWindowsUriRows) {
    SCOPED_TRACE("row " + std::to_string(&row - kWindowsUriRows));
    EXPECT_EQ(WindowsUriPath(row.path), std::u16string(row.uriPath));
  }
}

}  // namespace
}  // namespace veltaro
