// The catalogue file on Windows: the read-only URI of every form of a
// Windows path, and a catalogue opened through the long-path form.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "catalogue/product_catalog.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace veltaro {
namespace {

using testing::kFixtureKey;
using testing::ScratchDir;

struct UriRow {
  const wchar_t* path;
  const char* uri;
};

TEST(Win32DatabaseFile, ReadOnlyUriOfEveryFormOfPath) {
  const UriRow rows[] = {
      {L"C:\\Program Files\\Veltaro\\ProductData.db",
       "file:///C%3A/Program%20Files/Veltaro/ProductData.db?immutable=1"},
      {L"\\\\server\\share\\Veltaro\\ProductData.db",
       "file:////server/share/Veltaro/ProductData.db?immutable=1"},
      {L"\\\\?\\C:\\Veltaro\\ProductData.db", "file:///C%3A/Veltaro/ProductData.db?immutable=1"},
      {L"\\\\?\\UNC\\server\\share\\ProductData.db", "file:////server/share/ProductData.db?immutable=1"},
      {L"D:\\\u03a9mega #1\\ProductData.db", "file:///D%3A/%CE%A9mega%20%231/ProductData.db?immutable=1"},
  };
  for (const UriRow& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(ReadOnlyDatabaseUri(std::filesystem::path(row.path)), row.uri);
  }
  // A relative path is taken from the current folder.
  EXPECT_EQ(ReadOnlyDatabaseUri(L"ProductData.db"),
            ReadOnlyDatabaseUri(std::filesystem::current_path() / L"ProductData.db"));
}

TEST(Win32DatabaseFile, ACatalogueOpensThroughTheLongPathForm) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteWithShell(dir.DatabasePath(), kFixtureKey,
                                      std::string(testing::kPlainSchema) +
                                          testing::DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1)));
  const std::filesystem::path longForm = L"\\\\?\\" + std::filesystem::absolute(dir.ExeDir()).wstring();
  ProductCatalog catalog;
  EXPECT_EQ(catalog.OpenProductDatabase(longForm, kFixtureKey), CatalogOpenResult::kOk) << longForm;
  EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), u"Alpha");
}

// Under Wine the build serves the bin folder as a share (VELTARO_SHARE_BIN_DIR,
// "//server/share"). The shipped catalogue opens from there in each way a
// program can be given the path.
TEST(Win32DatabaseFile, TheShippedCatalogueOpensFromAShare) {
  const std::string share = VELTARO_SHARE_BIN_DIR;
  if (share.empty()) GTEST_SKIP() << "no share serves the bin folder";
  std::wstring backslashed = std::filesystem::path(share).wstring();
  std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
  const std::wstring forms[] = {
      backslashed,                                   // \\server\share
      L"\\\\?\\UNC\\" + backslashed.substr(2),        // \\?\UNC\server\share
      std::filesystem::path(share).wstring(),        // //server/share
  };
  for (const std::wstring& form : forms) {
    SCOPED_TRACE(std::filesystem::path(form).string());
    ProductCatalog catalog;
    ASSERT_EQ(catalog.OpenProductDatabase(form, CatalogKey()), CatalogOpenResult::kOk);
    EXPECT_GT(catalog.RowCounts().devices, 0);
  }
}

}  // namespace
}  // namespace veltaro
