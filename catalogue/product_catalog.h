// The product catalogue: the encrypted "ProductData.db" beside the executable
// that turns the version bytes a device reports into model and firmware
// names, and lists the models of a device kind and the firmware images of a
// model. Read only; every statement lives within one call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace veltaro {

enum class CatalogOpenResult {
  kOk,
  kMissing,     // no file at the database path
  kOpenFailed,  // no regular file, could not be opened, not read with the key, or damaged
};

inline constexpr char16_t kDatabaseFileName[] = u"ProductData.db";
inline constexpr char16_t kDatabaseLostText[] = u"The database is lost, please reinstall the program!";
inline constexpr char16_t kDatabaseOpenFailedText[] = u"Failed to open the database!";
inline constexpr char16_t kDatabaseErrorCaption[] = u"Error";
inline constexpr char16_t kUnknownVersion[] = u"Unknown Version";

// Run-time override of the catalogue key; used when set and not empty.
inline constexpr char kCatalogKeyVariable[] = "VELTARO_CATALOG_KEY";

// What LookupFirmware found.
struct FirmwareMatch {
  std::u16string firmwareName = kUnknownVersion;  // stays "Unknown Version" unless a four-byte match names it
  std::u16string firmwareFile;
  std::u16string firmwareModel;
};

using VersionBytes = std::array<std::uint8_t, 4>;

// What a lookup or a list found; nothing when a statement failed while its
// rows were read (a page that cannot be read), so that a damaged catalogue
// never passes for a smaller one. A statement that does not prepare (a
// table or column missing from a readable catalogue) is no failure: it finds
// nothing.
template <typename T>
using QueryResult = std::optional<T>;

// One firmware row with its software version bytes.
struct FirmwareRow {
  std::u16string fileName;
  std::u16string firmwareName;
  std::u16string deviceModel;
  VersionBytes software{};
  bool enabled = true;  // EnableFlag 1: the row can name a device's firmware
  bool operator==(const FirmwareRow&) const = default;
};

// How many rows the two tables hold; -1 when a table cannot be read.
struct CatalogRowCounts {
  int devices = -1;
  int firmware = -1;
};

class ProductCatalog {
 public:
  ProductCatalog();
  ~ProductCatalog();
  ProductCatalog(ProductCatalog&&) noexcept;
  ProductCatalog& operator=(ProductCatalog&&) noexcept;
  ProductCatalog(const ProductCatalog&) = delete;
  ProductCatalog& operator=(const ProductCatalog&) = delete;

  // Opens exeDir / "ProductData.db" read-only and applies the key. Anything
  // there but a regular file (a folder, a FIFO, a device) is kOpenFailed at
  // once, without being opened. The file is never written: a journal or lock files beside it are ignored, not
  // rolled back or deleted. The catalogue must then answer one query on its
  // schema, and every page must pass the cipher's check (PRAGMA
  // quick_check): a wrong key, a damaged file or a file without any table is
  // refused with kOpenFailed instead of leaving later lookups empty or short.
  CatalogOpenResult OpenProductDatabase(const std::filesystem::path& exeDir, std::string_view key);
  bool IsOpen() const;

  // Model named by the hardware version bytes; empty when none is found.
  QueryResult<std::u16string> LookupDeviceModel(const VersionBytes& hardware) const;
  // Firmware named by the software version bytes.
  QueryResult<FirmwareMatch> LookupFirmware(const VersionBytes& software) const;
  // Enabled models of one DeviceType of DeviceList (the ESC's 1, the Program
  // Box's 0: the device profiles know them) in the order the database
  // returns them.
  QueryResult<std::vector<std::u16string>> FillModelList(int deviceType) const;
  // FileName of every firmware row of the model, enabled or not.
  QueryResult<std::vector<std::u16string>> FillFirmwareList(const std::u16string& model) const;

  // ---- For the command-line tool and the update's checks ----
  // A row whose version byte is no integer 0..255 is damaged: the query
  // fails (nothing), as one over a damaged page does.
  // Every firmware row of the model, in FillFirmwareList's order.
  QueryResult<std::vector<FirmwareRow>> FirmwareRows(const std::u16string& model) const;
  // Every firmware row whose FileName is `fileName` (case-sensitive), of
  // any model, enabled or not: one image may be listed for several models.
  QueryResult<std::vector<FirmwareRow>> RowsNaming(const std::u16string& fileName) const;
  CatalogRowCounts RowCounts() const;

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const;
  };
  std::unique_ptr<sqlite3, ConnectionCloser> db;
};

// The row of `rows` that lists its image for `model`: the first enabled
// one, else the first; null when none is the model's.
const FirmwareRow* RowForModel(const std::vector<FirmwareRow>& rows, const std::u16string& model);

// Index of the first entry equal to firmwareFile (whole text, case-sensitive);
// -1 when firmwareFile is empty or no entry is equal.
int PreselectIndex(const std::vector<std::u16string>& entries, const std::u16string& firmwareFile);

// The URI that opens `path` read-only and immutable: "file:" then the
// path's bytes (UTF-8 where the OS uses UTF-16) with every byte outside
// A-Z a-z 0-9 - . _ ~ / percent-encoded, so that any name, also one that is
// not UTF-8 or holds '?', '#' or '%', reaches the file system unchanged.
// The path is made absolute first and follows an empty authority:
// "file:///tmp/...", "file:///C%3A/..." for a drive,
// "file:////server/share/..." for a Windows share (also when written
// \\?\UNC\...).
std::string ReadOnlyDatabaseUri(const std::filesystem::path& path);

// The key to open the catalogue with: VELTARO_CATALOG_KEY from the
// environment when set and not empty, else the build setting.
std::string CatalogKey();

}  // namespace veltaro
