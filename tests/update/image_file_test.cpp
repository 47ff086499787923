// Where images are looked for and how their files are read: plain file
// names only, existing regular files only, whole and byte for byte up to a
// cap, without ever blocking, and not while another program holds the file
// for writing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    std::optional<std::filesystem::path> path;
  };
  const Row rows[] = {
      {u"Tempest60A_V1_0", "/opt/pc link/Firmware/Tempest60A_V1_0.eup"},
      {u"Caf\u00e9", "/opt/pc link/Firmware/Caf\xC3\xA9.eup"},
      {u".hidden", "/opt/pc link/Firmware/.hidden.eup"},
      {u"Tempest 60A V1.0", "/opt/pc link/Firmware/Tempest 60A V1.0.eup"},
      {u"...", std::nullopt},  // a trailing dot, which Windows drops
      {u"Image ", std::nullopt},
      {u"C:outside", std::nullopt},  // C:\outside.eup on Windows
      {u"Image:stream", std::nullopt},
      {u"NUL", std::nullopt},
      {u"com1", std::nullopt},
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
  EXPECT_EQ(FirmwareImagePath("/x", u"Box", kBoxImageExtension), "/x/Firmware/Box.xup");
  // The folder's bytes are kept as they are, also those that are not UTF-8.
  EXPECT_EQ(FirmwareImagePath("/opt/pc\xFFlink", u"Box", kBoxImageExtension)->native(),
            "/opt/pc\xFFlink/Firmware/Box.xup");
}

class ImageFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  static constexpr std::size_t kCap = kEscImageFileCap;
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
  ASSERT_EQ(ReadImageFile(path, kCap, read), ImageReadResult::kOk);
  EXPECT_EQ(read, content);
  EXPECT_TRUE(ImageFileExists(path));
}

TEST_F(ImageFileTest, MissingAndWriterHeldFilesCannotBeOpened) {
  const std::string path = Write("held.eup", ":00\n");
  const std::string missing = (dir.path() / "missing.eup").string();
  std::string read = "left over";

  EXPECT_FALSE(ImageFileExists(missing));
  EXPECT_EQ(ReadImageFile(missing, kCap, read), ImageReadResult::kCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(missing));  // opening never creates it
  EXPECT_TRUE(read.empty());

  // Another program writing the file holds an exclusive lock.
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(ReadImageFile(path, kCap, read), ImageReadResult::kCannotOpen);
  close(writer);
  EXPECT_EQ(ReadImageFile(path, kCap, read), ImageReadResult::kOk);

  // Another reader does not keep us out.
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(ReadImageFile(path, kCap, read), ImageReadResult::kOk);
  EXPECT_EQ(read, ":00\n");
  close(reader);
}

TEST_F(ImageFileTest, OnlyRegularFilesAreRead) {
  // A folder, a FIFO nobody writes (its open would wait for a writer for
  // ever), and devices that never end or never answer: none is read.
  const std::string folder = (dir.path() / "folder.eup").string();
  std::filesystem::create_directory(folder);
  const std::string fifo = (dir.path() / "fifo.eup").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (dir.path() / "zero.eup").string();
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {folder, fifo, zero, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    std::string read = "left over";
    EXPECT_TRUE(ImageFileExists(path));
    EXPECT_EQ(ReadImageFile(path, kCap, read), ImageReadResult::kNotRegular);
    EXPECT_TRUE(read.empty());
  }
  // A link to a regular file is that file.
  const std::string target = Write("target.eup", ":00\n");
  const std::string link = (dir.path() / "link.eup").string();
  std::filesystem::create_symlink(target, link);
  std::string read;
  EXPECT_EQ(ReadImageFile(link, kCap, read), ImageReadResult::kOk);
  EXPECT_EQ(read, ":00\n");
}

TEST_F(ImageFileTest, NeverReadsMoreThanTheCap) {
  struct Row {
    std::size_t size, cap;
    ImageReadResult expected;
  };
  const Row rows[] = {
      {0, 0, ImageReadResult::kOk},
      {10, 10, ImageReadResult::kOk},
      {11, 10, ImageReadResult::kTooLarge},
      {kBoxImageFileCap, kBoxImageFileCap, ImageReadResult::kOk},
      {kBoxImageFileCap + 1, kBoxImageFileCap, ImageReadResult::kTooLarge},
      {100000, 40000, ImageReadResult::kTooLarge},  // over the cap by more than one read
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    const std::string path = Write("sized.xup", std::string(row.size, '0'));
    std::string read = "left over";
    EXPECT_EQ(ReadImageFile(path, row.cap, read), row.expected);
    EXPECT_EQ(read.size(), row.expected == ImageReadResult::kOk ? row.size : 0u);
  }
}

TEST_F(ImageFileTest, AFileThatGrowsPastTheCapWhileReadIsRefused) {
  // The size found at open is no promise: a file written to while we read it
  // (here: a file whose size the kernel reports as 0) is capped by what is
  // actually read.
  std::string read = "left over";
  const std::string proc = "/proc/self/status";  // regular, reports size 0, holds > 16 bytes
  EXPECT_EQ(ReadImageFile(proc, 16, read), ImageReadResult::kTooLarge);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(ReadImageFile(proc, kCap, read), ImageReadResult::kOk);
  EXPECT_GT(read.size(), 16u);
}

}  // namespace
}  // namespace veltaro
