// Where images are looked for and how their files are read: plain file
// names only, existing files only, whole and byte for byte, and not while
// another program holds the file for writing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/update/upload_fixture.h"
#include "update/image_file.h"

namespace veltaro {
namespace {

TEST(ImagePath, PlainFileNamesInsideTheFirmwareFolder) {
  struct Row {
    std::u16string fileName;
    std::optional<std::string> path;
  };
  const Row rows[] = {
      {u"Tempest60A_V1_0", "/opt/pc link/Firmware/Tempest60A_V1_0.eup"},
      {u"Caf\u00e9", "/opt/pc link/Firmware/Caf\xC3\xA9.eup"},
      {u"...", "/opt/pc link/Firmware/....eup"},
      {u".hidden", "/opt/pc link/Firmware/.hidden.eup"},
      {u"", std::nullopt},
      {u".", std::nullopt},
      {u"..", std::nullopt},
      {u"../ProductData", std::nullopt},
      {u"sub/Image", std::nullopt},
      {u"/etc/passwd", std::nullopt},
      {u"..\\Image", std::nullopt},
      {u"sub\\Image", std::nullopt},
      {std::u16string(u"Image\0.txt", 10), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FirmwareImagePath(u"/opt/pc link/", row.fileName, kEscImageExtension), row.path)
        << std::string(row.fileName.begin(), row.fileName.end());
  }
  EXPECT_EQ(FirmwareImagePath(u"/x/", u"Box", kBoxImageExtension), "/x/Firmware/Box.xup");
}

class ImageFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  test::TempDir dir;
};

TEST_F(ImageFileTest, ReadsTheWholeFileByteForByte) {
  // Larger than one read, and every byte value, CR LF pairs included: the
  // parsers, not the reader, apply text mode.
  std::string content;
  for (int i = 0; i < 50000; ++i) content += static_cast<char>(i * 7 % 256);
  content += "\r\n\r\x1A";
  const std::string path = Write("image.eup", content);
  std::string read;
  ASSERT_EQ(ReadImageFile(path, read), ImageReadResult::kOk);
  EXPECT_EQ(read, content);
  EXPECT_TRUE(ImageFileExists(path));
}

TEST_F(ImageFileTest, MissingFolderAndWriterHeldFilesCannotBeOpened) {
  const std::string path = Write("held.eup", ":00\n");
  const std::string missing = (dir.path() / "missing.eup").string();
  const std::string folder = (dir.path() / "folder.eup").string();
  std::filesystem::create_directory(folder);
  std::string read = "left over";

  EXPECT_FALSE(ImageFileExists(missing));
  EXPECT_EQ(ReadImageFile(missing, read), ImageReadResult::kCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(missing));  // opening never creates it
  EXPECT_TRUE(ImageFileExists(folder));  // it exists, but reading it fails
  EXPECT_EQ(ReadImageFile(folder, read), ImageReadResult::kCannotOpen);
  EXPECT_TRUE(read.empty());

  // Another program writing the file holds an exclusive lock.
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(ReadImageFile(path, read), ImageReadResult::kCannotOpen);
  close(writer);
  EXPECT_EQ(ReadImageFile(path, read), ImageReadResult::kOk);

  // Another reader does not keep us out.
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(ReadImageFile(path, read), ImageReadResult::kOk);
  EXPECT_EQ(read, ":00\n");
  close(reader);
}

}  // namespace
}  // namespace veltaro
