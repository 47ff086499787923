// Image files on Windows: UTF-16 paths reach the file unchanged, a file
// that another program has open for writing is refused, only disk files
// are read, and never more than the cap.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/unique_handle.h"
#include "update/image_file.h"

namespace veltaro {
namespace {
namespace fs = std::filesystem;

class Win32ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name outside any code page: a path narrowed on the way
    // would miss it.
    dir_ = fs::temp_directory_path() /
           (L"veltaro-\u0424\u0438\u0440\u043c\u0432\u0430\u0440\u0435 \u2713 \U0001F527-" +
            std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::wstring& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The catalogue's names as Windows would take them: a drive, a stream, a
// device or a name that Windows shortens never leads out of Firmware\.
TEST(Win32ImagePath, CatalogueNamesStayInsideTheFirmwareFolder) {
  const fs::path exeDir = L"C:\\Program Files\\Veltaro Racing\\PC Link";
  const fs::path firmware = exeDir / L"Firmware";
  const struct {
    std::u16string fileName;
    std::optional<fs::path> path;
  } rows[] = {
      {u"Tempest60A_V1_0", firmware / L"Tempest60A_V1_0.eup"},
      {u"\u00c9t\u00e9", firmware / L"\u00c9t\u00e9.eup"},
      {u"C:outside", std::nullopt},
      {u"C:..\\ProductData", std::nullopt},
      {u"D:Image", std::nullopt},
      {u"Image:stream", std::nullopt},
      {u"..\\Image", std::nullopt},
      {u"sub/Image", std::nullopt},
      {u"NUL", std::nullopt},
      {u"Com1", std::nullopt},
      {u"Image.", std::nullopt},
      {u"Image ", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FirmwareImagePath(exeDir, row.fileName, kEscImageExtension), row.path)
        << ToUtf8(row.fileName);
  }
}

// A name that differs from the one on disk only in letter case finds
// nothing, as on Linux: a catalogue row never opens another row's image.
TEST_F(Win32ImageFileTest, TheNameOnDiskMustMatchToTheLetter) {
  const fs::path path = Write(L"Tempest60A_V1_1.eup", ":0100000001FE\n:00000001FF\n");
  std::string contents;
  for (const wchar_t* name : {L"TEMPEST60A_V1_1.eup", L"tempest60a_v1_1.eup", L"Tempest60A_V1_1.EUP"}) {
    SCOPED_TRACE(fs::path(name).string());
    EXPECT_FALSE(ImageFileExists(dir_ / name));
    EXPECT_EQ(ReadImageFile(dir_ / name, 1024, contents), ImageReadResult::kCannotOpen);
    EXPECT_TRUE(contents.empty());
  }
  EXPECT_TRUE(ImageFileExists(path));
  EXPECT_EQ(ReadImageFile(path, 1024, contents), ImageReadResult::kOk);
}

TEST_F(Win32ImageFileTest, ReadsTheWholeFileThroughAUtf16Path) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(i * 7);  // every byte value, CR LF too
  const fs::path path = Write(L"\u00c9t\u00e9 \u4e2d\u6587.eup", bytes);
  EXPECT_TRUE(ImageFileExists(path));
  std::string contents;
  EXPECT_EQ(ReadImageFile(path, bytes.size(), contents), ImageReadResult::kOk);
  EXPECT_EQ(contents, bytes);  // no text-mode translation
}

TEST_F(Win32ImageFileTest, AFileOpenForWritingElsewhereIsRefusedReadersAreNot) {
  const fs::path path = Write(L"held.xup", "0A1B");
  std::string contents;
  {
    const UniqueHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(ReadImageFile(path, 100, contents), ImageReadResult::kCannotOpen);
    EXPECT_TRUE(contents.empty());
  }
  {
    const UniqueHandle reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(ReadImageFile(path, 100, contents), ImageReadResult::kOk);
    EXPECT_EQ(contents, "0A1B");
  }
}

TEST_F(Win32ImageFileTest, OnlyDiskFilesAreRead) {
  fs::create_directory(dir_ / L"folder.eup");
  EXPECT_TRUE(ImageFileExists(dir_ / L"folder.eup"));
  EXPECT_FALSE(ImageFileExists(dir_ / L"missing.eup"));
  const struct {
    fs::path path;
    ImageReadResult result;
  } cases[] = {
      {dir_ / L"folder.eup", ImageReadResult::kNotRegular},
      {fs::path(L"\\\\.\\NUL"), ImageReadResult::kNotRegular},  // a character device
      {dir_ / L"missing.eup", ImageReadResult::kCannotOpen},
  };
  for (const auto& c : cases) {
    std::string contents = "stale";
    EXPECT_EQ(ReadImageFile(c.path, 100, contents), c.result) << c.path.string();
    EXPECT_TRUE(contents.empty()) << c.path.string();
  }
}

TEST_F(Win32ImageFileTest, NeverReadsMoreThanTheCap) {
  const fs::path path = Write(L"cap.xup", std::string(64, 'A'));
  std::string contents;
  EXPECT_EQ(ReadImageFile(path, 64, contents), ImageReadResult::kOk);
  EXPECT_EQ(contents.size(), 64u);
  EXPECT_EQ(ReadImageFile(path, 63, contents), ImageReadResult::kTooLarge);
  EXPECT_TRUE(contents.empty());
}

}  // namespace
}  // namespace veltaro
