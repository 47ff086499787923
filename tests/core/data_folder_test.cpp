// Session::UseDataFolder: the catalogue and the Firmware folder of another
// set (a downloaded one made current) are taken only when that catalogue
// opens, and never while an upload holds the link; otherwise the ones in
// use stay open and in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/catalogue/catalogue_fixture.h"
#include "tests/core/session_fixture.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;

struct FolderRow {
  const char* name;
  std::function<void(const fs::path& folder)> make;
  CatalogOpenResult result;
};

void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class DataFolder : public test::SessionTest, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(DataFolder, TakenOnlyWhenItsCatalogueOpens) {
  const FolderRow& row = GetParam();
  const fs::path shipped(test::BinDir());
  const auto modelsBefore = session.Models(DeviceKind::kEsc);
  ASSERT_TRUE(modelsBefore.has_value());
  ASSERT_FALSE(modelsBefore->empty());

  testing::ScratchDir other;
  row.make(other.Path());
  EXPECT_EQ(session.UseDataFolder(other.Path()), row.result);

  const bool taken = row.result == CatalogOpenResult::kOk;
  EXPECT_EQ(session.dataFolder(), taken ? other.Path() : shipped);
  // The catalogue in use still answers: the old one when refused.
  const auto models = session.Models(DeviceKind::kEsc);
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(*models, taken ? std::vector<std::u16string>{u"Other ESC"} : *modelsBefore);
}

const FolderRow kFolders[] = {
    {"NoCatalogue", [](const fs::path&) {}, CatalogOpenResult::kMissing},
    {"NotACatalogue",
     [](const fs::path& folder) { std::ofstream(folder / "ProductData.db") << "not a database"; },
     CatalogOpenResult::kOpenFailed},
    {"ACatalogue",
     [](const fs::path& folder) {
       // Under the key the session opens catalogues with.
       std::string sql = testing::kPlainSchema;
       sql += testing::DeviceRow("Other ESC", 1, {1, 2, 3, 4}, 1);
       ASSERT_TRUE(testing::WriteWithShell(folder / "ProductData.db", std::string(CatalogKey()), sql));
     },
     CatalogOpenResult::kOk},
};

INSTANTIATE_TEST_SUITE_P(Folders, DataFolder, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderRow>& info) { return info.param.name; });

using DataFolderDuringUpload = test::SessionTest;

TEST_F(DataFolderDuringUpload, IsKeptUntilTheLinkIsBack) {
  const fs::path shipped(test::BinDir());
  testing::ScratchDir other;
  fs::copy_file(shipped / "ProductData.db", other.Path() / "ProductData.db");
  IdentifySample(DeviceKind::kEsc);
  session.BeginUpload();
  EXPECT_EQ(session.UseDataFolder(other.Path()), CatalogOpenResult::kOpenFailed);
  EXPECT_EQ(session.dataFolder(), shipped);
  session.ResumeAfterUpload();
  EXPECT_EQ(session.UseDataFolder(other.Path()), CatalogOpenResult::kOk);
  EXPECT_EQ(session.dataFolder(), other.Path());
}

}  // namespace
}  // namespace veltaro
