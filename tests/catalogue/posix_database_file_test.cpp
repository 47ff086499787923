// The catalogue file on Linux: what is not a regular file is refused at
// once, and the read-only URI carries a path's bytes as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "catalogue/product_catalog.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace veltaro {
namespace {

using testing::kFixtureKey;
using testing::ScratchDir;

// Opens the catalogue of `dir` on a thread of its own. Should the open wait
// on a FIFO, a writer is connected after a generous bound so that the test
// fails instead of hanging.
CatalogOpenResult OpenWithoutHanging(const ScratchDir& dir, const std::filesystem::path& fifo) {
  auto opened = std::async(std::launch::async, [&] {
    ProductCatalog catalog;
    return catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey);
  });
  if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waits on the FIFO";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    opened.wait();
    if (writer >= 0) close(writer);
  }
  return opened.get();
}

TEST(PosixDatabaseFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.DatabasePath().c_str(), 0600), 0);
  EXPECT_EQ(OpenWithoutHanging(dir, dir.DatabasePath()), CatalogOpenResult::kOpenFailed);
}

TEST(PosixDatabaseFile, ALinkIsFollowedToWhatItNames) {
  // To a FIFO: refused as the FIFO itself.
  ScratchDir fifoDir;
  const std::filesystem::path fifo = fifoDir.Path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, fifoDir.DatabasePath());
  EXPECT_EQ(OpenWithoutHanging(fifoDir, fifo), CatalogOpenResult::kOpenFailed);

  // To a character device: no catalogue either.
  ScratchDir deviceDir;
  std::filesystem::create_symlink("/dev/zero", deviceDir.DatabasePath());
  ProductCatalog catalog;
  EXPECT_EQ(catalog.OpenProductDatabase(deviceDir.ExeDir(), kFixtureKey), CatalogOpenResult::kOpenFailed);

  // To a sound catalogue elsewhere: it opens.
  ScratchDir goodDir;
  const std::filesystem::path real = goodDir.Path() / "elsewhere.db";
  ASSERT_TRUE(testing::WriteWithShell(real, kFixtureKey,
                                      std::string(testing::kPlainSchema) +
                                          testing::DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1)));
  std::filesystem::create_symlink(real, goodDir.DatabasePath());
  EXPECT_EQ(catalog.OpenProductDatabase(goodDir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);
  EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), u"Alpha");
}

struct UriRow {
  const char* path;
  const char* uri;
};

TEST(PosixDatabaseFile, ReadOnlyUriKeepsEveryByte) {
  const UriRow rows[] = {
      {"/usr/lib/veltaro-pclink/ProductData.db", "file:///usr/lib/veltaro-pclink/ProductData.db?immutable=1"},
      {"/tmp/a b/ProductData.db", "file:///tmp/a%20b/ProductData.db?immutable=1"},
      {"/tmp/q?#%/ProductData.db", "file:///tmp/q%3F%23%25/ProductData.db?immutable=1"},
      {"/tmp/\xff\xfe/ProductData.db", "file:///tmp/%FF%FE/ProductData.db?immutable=1"},
      {"/tmp/Pr\xc3\xbc" "f/ProductData.db", "file:///tmp/Pr%C3%BCf/ProductData.db?immutable=1"},
      {"/tmp/back\\slash/ProductData.db", "file:///tmp/back%5Cslash/ProductData.db?immutable=1"},
  };
  for (const UriRow& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ReadOnlyDatabaseUri(row.path), row.uri);
  }
  // A relative path is taken from the current folder.
  EXPECT_EQ(ReadOnlyDatabaseUri("ProductData.db"),
            ReadOnlyDatabaseUri(std::filesystem::current_path() / "ProductData.db"));
}

}  // namespace
}  // namespace veltaro
