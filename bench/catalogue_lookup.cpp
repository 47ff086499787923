// One identification's worth of catalogue work, LookupDeviceModel plus
// LookupFirmware, over a generated catalogue of 10,000 models and 100,000
// firmware rows, once with the version indexes the shipped catalogue has and
// once without. The catalogues are built once in a scratch folder.
// BM_OpenCatalogue times the start: OpenProductDatabase (key check and the
// whole-file integrity check) against an open that stops after the key
// check, over the same catalogue; the difference is the integrity check.
//
//   catalogue_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/product_catalog.h"
#include "catalogue/sqlcipher_api.h"

namespace {

constexpr int kModels = 10000;
constexpr int kFirmwarePerModel = 10;
constexpr char kBenchKey[] = "bench-key";

// The model number is split over two bytes, so different models get different versions: model 258
// is {0x56, 1, 2, 1}. This holds up to 65,535, well above kModels.
veltaro::VersionBytes HardwareOf(int model) {
  return {0x56, static_cast<std::uint8_t>(model >> 8), static_cast<std::uint8_t>(model & 0xFF), 0x01};
}
// Model and version together make the row unique: model 1, version 3 is {0, 1, 1, 3}. BuildCatalog
// and the lookups both go through these two functions, so they agree on the bytes.
veltaro::VersionBytes SoftwareOf(int model, int version) {
  return {static_cast<std::uint8_t>(model >> 8), static_cast<std::uint8_t>(model & 0xFF), 0x01,
          static_cast<std::uint8_t>(version)};
}

// Connections are declared before their statements in this code, so the statements are finalized
// first; sqlite3_close_v2 would also wait for one still open.
struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Failure ends the process, so nothing is timed over a half-built catalogue.
void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

std::unique_ptr<sqlite3_stmt, StatementFinalizer> Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) std::abort();
  return std::unique_ptr<sqlite3_stmt, StatementFinalizer>(raw);
}

// Fills four consecutive parameters from `first`, which counts from 1 as SQLite does. With first =
// 3 the bytes take 3 to 6 and EnableFlag follows at 7.
void BindBytes(sqlite3_stmt* statement, int first, const veltaro::VersionBytes& bytes) {
  for (int i = 0; i < 4; ++i) sqlite3_bind_int(statement, first + i, bytes[static_cast<std::size_t>(i)]);
}

// Expects a file that does not exist yet: CREATE TABLE on an already built catalogue would fail
// and abort. Apart from the indexes, both variants get the same schema and rows, so the timings
// differ by the indexes alone.
void BuildCatalog(const std::filesystem::path& file, bool indexed) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(file.c_str(), &raw) != SQLITE_OK) std::abort();
  std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
  // The key has to be set before the first statement touches the file. Its length leaves out the
  // terminating NUL, 9 bytes here, and the benchmarks must open with the same key.
  sqlite3_key(raw, kBenchKey, static_cast<int>(sizeof(kBenchKey) - 1));
  Exec(raw,
       "CREATE TABLE DeviceList(ID INTEGER PRIMARY KEY, DeviceModel TEXT, DeviceType INTEGER, HWVER_BYTE0 INTEGER,"
       " HWVER_BYTE1 INTEGER, HWVER_BYTE2 INTEGER, HWVER_BYTE3 INTEGER, EnableFlag INTEGER, Notes TEXT);"
       "CREATE TABLE FirmwareList(ID INTEGER PRIMARY KEY, FirmwareName TEXT, FileName TEXT, DeviceModel TEXT,"
       " SWVER_BYTE0 INTEGER, SWVER_BYTE1 INTEGER, SWVER_BYTE2 INTEGER, SWVER_BYTE3 INTEGER, EnableFlag INTEGER,"
       " Notes TEXT);");
  if (indexed) {
    // The same indexes as the shipped catalogue.
    Exec(raw,
         "CREATE INDEX DeviceListHardwareVersion ON DeviceList(HWVER_BYTE0, HWVER_BYTE1, HWVER_BYTE2, HWVER_BYTE3,"
         " EnableFlag);"
         "CREATE INDEX FirmwareListSoftwareVersion ON FirmwareList(SWVER_BYTE0, SWVER_BYTE1, SWVER_BYTE2,"
         " SWVER_BYTE3, EnableFlag);"
         "CREATE INDEX FirmwareListDeviceModel ON FirmwareList(DeviceModel);");
  }
  // One transaction around all 110,000 inserts; otherwise SQLite would commit after each row,
  // which is far slower.
  Exec(raw, "BEGIN");
  auto device = Prepare(raw, "INSERT INTO DeviceList(DeviceModel, DeviceType, HWVER_BYTE0, HWVER_BYTE1, HWVER_BYTE2,"
                             " HWVER_BYTE3, EnableFlag) VALUES(?, ?, ?, ?, ?, ?, ?)");
  auto firmware = Prepare(raw, "INSERT INTO FirmwareList(FirmwareName, FileName, DeviceModel, SWVER_BYTE0,"
                               " SWVER_BYTE1, SWVER_BYTE2, SWVER_BYTE3, EnableFlag) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  for (int m = 0; m < kModels; ++m) {
    const std::string model = "Bench Model " + std::to_string(m);
    // A statement that has been stepped must be reset before it takes new bindings; on the first
    // round this does nothing.
    sqlite3_reset(device.get());
    sqlite3_bind_text(device.get(), 1, model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(device.get(), 2, m % 2);
    BindBytes(device.get(), 3, HardwareOf(m));
    // Models 0, 50, 100 and so on are disabled, 200 in all. BM_IdentifyDevice steps around them,
    // so a change here needs the same change there.
    sqlite3_bind_int(device.get(), 7, m % 50 == 0 ? 0 : 1);
    if (sqlite3_step(device.get()) != SQLITE_DONE) std::abort();
    for (int v = 0; v < kFirmwarePerModel; ++v) {
      const std::string name = model + " V1." + std::to_string(v);
      const std::string file = "BenchModel" + std::to_string(m) + "_V1_" + std::to_string(v);
      sqlite3_reset(firmware.get());
      sqlite3_bind_text(firmware.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(firmware.get(), 2, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(firmware.get(), 3, model.c_str(), -1, SQLITE_TRANSIENT);
      BindBytes(firmware.get(), 4, SoftwareOf(m, v));
      // The last version of each model is disabled; the benchmark asks for version 3, which is
      // enabled.
      sqlite3_bind_int(firmware.get(), 8, v == 9 ? 0 : 1);
      if (sqlite3_step(firmware.get()) != SQLITE_DONE) std::abort();
    }
  }
  Exec(raw, "COMMIT");
}

// Two catalogues in one scratch folder, removed at exit.
class BenchCatalogs {
 public:
  BenchCatalogs() {
    // mkdtemp writes the unique suffix over the X's in place, so it needs a writable string, and
    // `root` can be set only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "catalogue_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    for (bool indexed : {false, true}) {
      // ExeDir must give the same folder names. The file is called ProductData.db in both, since
      // OpenProductDatabase is handed only the folder.
      const auto dir = root / (indexed ? "indexed" : "plain");
      std::filesystem::create_directory(dir);
      BuildCatalog(dir / "ProductData.db", indexed);
    }
  }
  ~BenchCatalogs() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path ExeDir(bool indexed) const { return root / (indexed ? "indexed" : "plain"); }

 private:
  std::filesystem::path root;
};

// Builds both catalogues on the first call and shares them from then on. The benchmarks call it
// ahead of their timing loops, so the build is not in the figures.
const BenchCatalogs& Catalogs() {
  static const BenchCatalogs catalogs;
  return catalogs;
}

void BM_IdentifyDevice(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  veltaro::ProductCatalog catalog;
  if (catalog.OpenProductDatabase(Catalogs().ExeDir(indexed), kBenchKey) != veltaro::CatalogOpenResult::kOk) {
    state.SkipWithError("catalogue did not open");
    return;
  }
  // Checks one known row of each table first: lookups that find nothing would still give a time,
  // but a meaningless one.
  if (catalog.LookupDeviceModel(HardwareOf(1)) != u"Bench Model 1" ||
      catalog.LookupFirmware(SoftwareOf(1, 3))->firmwareFile != u"BenchModel1_V1_3") {
    state.SkipWithError("generated catalogue does not identify its rows");
    return;
  }
  // Walk through models in a fixed stride so that the cache does not hold
  // just one row's pages; every lookup finds its rows at the first level.
  int model = 1;
  for (auto _ : state) {
    // 7919 shares no factor with 10,000, so the stride itself does not fall into a short cycle:
    // from 1 it goes to 7920, 5839, 3758.
    model = (model + 7919) % kModels;
    // Cannot leave the range: the highest disabled model is 9950, which becomes 9951.
    if (model % 50 == 0) ++model;  // disabled models identify nothing
    // Without DoNotOptimize the compiler could drop a lookup whose result is unused.
    benchmark::DoNotOptimize(catalog.LookupDeviceModel(HardwareOf(model)));
    benchmark::DoNotOptimize(catalog.LookupFirmware(SoftwareOf(model, 3)));
  }
  state.SetLabel(indexed ? "with indexes" : "without indexes");
}
BENCHMARK(BM_IdentifyDevice)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The open as it was before the integrity check: read-only, key, one read
// of the schema. Arg(1) runs the program's OpenProductDatabase instead.
void BM_OpenCatalogue(benchmark::State& state) {
  const bool withCheck = state.range(0) != 0;
  const std::filesystem::path dir = Catalogs().ExeDir(true);
  // Made once outside the loop, so that building the URI is not part of the timed open.
  const std::string uri = veltaro::ReadOnlyDatabaseUri(dir / "ProductData.db");
  for (auto _ : state) {
    if (withCheck) {
      // Declared inside the loop, so closing the catalogue counts in the time, as it does for the
      // plain connection in the other branch.
      veltaro::ProductCatalog catalog;
      if (catalog.OpenProductDatabase(dir, kBenchKey) != veltaro::CatalogOpenResult::kOk) {
        state.SkipWithError("catalogue did not open");
        return;
      }
    } else {
      sqlite3* raw = nullptr;
      const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
      std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
      if (rc != SQLITE_OK) std::abort();
      sqlite3_key(raw, kBenchKey, static_cast<int>(sizeof(kBenchKey) - 1));
      // sqlite3_key alone does not tell whether the key fits; the first read has to decrypt a
      // page, and with a wrong key it fails here.
      auto schema = Prepare(raw, "SELECT count(*) FROM sqlite_master");
      if (sqlite3_step(schema.get()) != SQLITE_ROW) std::abort();
    }
  }
  std::error_code ignored;
  // The size goes into the label because the integrity check reads the whole file, so its time
  // means little without it.
  const auto bytes = std::filesystem::file_size(dir / "ProductData.db", ignored);
  state.SetLabel(std::string(withCheck ? "key and integrity check, " : "key check only, ") +
                 std::to_string(bytes / 1024) + " KiB");
}
BENCHMARK(BM_OpenCatalogue)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
