// The product catalogue: the encrypted "ProductData.db" beside the executable
// that turns the version bytes a device reports into model and firmware
// names, and lists the models of a device kind and the firmware images of a
// model. Read only; every statement lives within one call.
#pragma once

#include <array>
#include <cstdint>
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
  kOpenFailed,  // the file could not be opened, or not read with the key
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

// One firmware row with its software version bytes.
struct FirmwareRow {
  std::u16string fileName;
  std::u16string firmwareName;
  std::u16string deviceModel;
  VersionBytes software{};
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

  // Opens exeDir + "ProductData.db" (exeDir ends with a path separator) and
  // applies the key. The catalogue must then answer one query on its schema;
  // a wrong key, a damaged file or a file without any table is refused with
  // kOpenFailed instead of leaving every later lookup empty.
  CatalogOpenResult OpenProductDatabase(const std::u16string& exeDir, std::string_view key);
  bool IsOpen() const;

  // Model named by the hardware version bytes; empty when none is found.
  std::u16string LookupDeviceModel(const VersionBytes& hardware) const;
  // Firmware named by the software version bytes.
  FirmwareMatch LookupFirmware(const VersionBytes& software) const;
  // Enabled models of a device kind (1 ESC, 2 Program Box) in the order the
  // database returns them; any other kind gives an empty list.
  std::vector<std::u16string> FillModelList(int deviceKind) const;
  // FileName of every firmware row of the model, enabled or not.
  std::vector<std::u16string> FillFirmwareList(const std::u16string& model) const;

  // ---- For the command-line tool ----
  // Every firmware row of the model, in FillFirmwareList's order.
  std::vector<FirmwareRow> FirmwareRows(const std::u16string& model) const;
  // The firmware row whose FileName is `fileName`; nothing when none is.
  std::optional<FirmwareRow> FirmwareRowOf(const std::u16string& fileName) const;
  CatalogRowCounts RowCounts() const;

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const;
  };
  std::unique_ptr<sqlite3, ConnectionCloser> db;
};

// Index of the first entry equal to firmwareFile (whole text, case-sensitive);
// -1 when firmwareFile is empty or no entry is equal.
int PreselectIndex(const std::vector<std::u16string>& entries, const std::u16string& firmwareFile);

// The key to open the catalogue with: VELTARO_CATALOG_KEY from the
// environment when set and not empty, else the build setting.
std::string CatalogKey();

}  // namespace veltaro
